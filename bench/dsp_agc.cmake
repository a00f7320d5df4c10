# The gain stage is measured beside liquid-dsp's AGC.
target_link_libraries(dsp_agc_bench PRIVATE peer_liquid)
