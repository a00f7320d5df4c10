# The chirp and DAB matched filters are measured beside liquid-dsp's fftfilt_cccf.
target_link_libraries(modes_sync_bench PRIVATE peer_liquid)
