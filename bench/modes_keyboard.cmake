# The PSK detectors are measured beside liquid-dsp's oscillator and decimators.
target_link_libraries(modes_keyboard_bench PRIVATE peer_liquid)
