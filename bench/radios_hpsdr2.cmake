# The protocol-2 stream benchmark runs against the simulated board.
target_link_libraries(radios_hpsdr2_stream_bench PRIVATE vc_hpsdr_sim)
