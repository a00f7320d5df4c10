# liquid-dsp is the peer of the filter and resampler benchmarks. bench/aa_peers.cmake
# normally defines it; this keeps the two benchmarks buildable without that file.
if(NOT TARGET peer_liquid)
  find_library(VC_LIQUID_LIBRARY liquid REQUIRED)
  find_path(VC_LIQUID_INCLUDE_DIR liquid/liquid.h REQUIRED)
  add_library(peer_liquid INTERFACE IMPORTED)
  target_link_libraries(peer_liquid INTERFACE ${VC_LIQUID_LIBRARY})
  target_include_directories(peer_liquid INTERFACE ${VC_LIQUID_INCLUDE_DIR})
endif()
target_link_libraries(dsp_filters_bench PRIVATE peer_liquid)
target_link_libraries(dsp_resample_bench PRIVATE peer_liquid)
