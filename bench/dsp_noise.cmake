# The noise reducer is measured beside speexdsp's preprocessor (denoise on), and
# both are scored on a held-out clip that the noise tests write into the build
# tree (tests/dsp/noise/make_clips.py; the counters are left out until it ran).
pkg_check_modules(VC_SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
target_link_libraries(dsp_noise_bench PRIVATE PkgConfig::VC_SPEEXDSP)
target_compile_definitions(dsp_noise_bench PRIVATE
  VC_NOISE_CLIPS_DIR="${CMAKE_BINARY_DIR}/tests/noise_clips")
