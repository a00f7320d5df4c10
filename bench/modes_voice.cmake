# The voice modes are measured beside liquid-dsp's modems and FIR filters.
target_link_libraries(modes_voice_bench PRIVATE peer_liquid)
