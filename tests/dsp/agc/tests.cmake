# The agc exports are C functions of the whole engine, so their test links the
# C interface rather than the DSP subsystem alone.
if(VC_ONLY_CONCURRENCY_TESTS)
  return()
endif()
add_executable(dsp_agc_exports_test ${CMAKE_CURRENT_LIST_DIR}/agc_exports_cases.cpp)
vc_link_subsystems(dsp_agc_exports_test vc_capi)
target_link_libraries(dsp_agc_exports_test PRIVATE vc_test_support GTest::gtest_main)
gtest_discover_tests(dsp_agc_exports_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                     PROPERTIES LABELS unit TIMEOUT 120)
