# The FreeDV mode is measured beside codec2's own modem calls on the same signal.
find_library(VC_CODEC2_BENCH_LIBRARY codec2 REQUIRED)
target_link_libraries(modes_freedv_bench PRIVATE ${VC_CODEC2_BENCH_LIBRARY})
