# liquid-dsp (bench/aa_peers.cmake) is the peer of the mixer and receive-chain benchmarks.
target_link_libraries(dsp_mixer_bench PRIVATE peer_liquid)
target_link_libraries(core_rx_chain_bench PRIVATE peer_liquid)
# The latency program talks to a JACK server as a client of its own.
if(TARGET PkgConfig::JACK)
  target_link_libraries(core_rx_latency_bench PRIVATE PkgConfig::JACK)
endif()
