# The built-in noise model on held-out speech: make_clips.py writes the clips
# (espeak-ng and python3-scipy, the Debian interpreter) into the build tree
# before the cases run.
if(VC_ONLY_CONCURRENCY_TESTS)
  return()
endif()

find_program(VC_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(vc_noise_clips ${CMAKE_CURRENT_BINARY_DIR}/noise_clips)

add_test(NAME dsp_noise_clips_make
         COMMAND ${VC_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_clips.py ${vc_noise_clips})
set_tests_properties(dsp_noise_clips_make PROPERTIES FIXTURES_SETUP noise_clips LABELS unit TIMEOUT 120)

add_executable(dsp_noise_builtin_model_tests ${CMAKE_CURRENT_LIST_DIR}/builtin_model_cases.cpp)
vc_link_subsystems(dsp_noise_builtin_model_tests vc_dsp)
target_link_libraries(dsp_noise_builtin_model_tests PRIVATE vc_test_support GTest::gtest_main)
add_test(NAME dsp_noise_builtin_model COMMAND dsp_noise_builtin_model_tests)
set_tests_properties(dsp_noise_builtin_model PROPERTIES
  FIXTURES_REQUIRED noise_clips ENVIRONMENT "VC_NOISE_CLIPS=${vc_noise_clips}" LABELS unit TIMEOUT 300)

# The trainer's feature tool is built with the engine and checked on 1 s of audio.
add_test(NAME dsp_noise_features_tool
         COMMAND ${VC_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/noise_features_smoke.py $<TARGET_FILE:noise_features>
                 ${CMAKE_CURRENT_BINARY_DIR}/noise_features_smoke)
set_tests_properties(dsp_noise_features_tool PROPERTIES LABELS unit TIMEOUT 60)
