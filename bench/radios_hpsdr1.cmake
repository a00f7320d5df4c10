# The protocol-1 stream benchmark runs against the simulated board.
target_link_libraries(radios_hpsdr1_stream_bench PRIVATE vc_hpsdr_sim)
