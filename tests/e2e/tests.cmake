# End to end through sound: the engine's microphone and speaker ports on a JACK
# server of their own (tests/support/jack_fixtures.cmake), with the loop-back
# test radio between two transceivers.
if(VC_ONLY_CONCURRENCY_TESTS)
  return()
endif()

if(NOT TARGET PkgConfig::JACK)
  pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
endif()

add_executable(e2e_jack_tests
  ${CMAKE_CURRENT_LIST_DIR}/ssb_through_jack_cases.cpp
  ${PROJECT_SOURCE_DIR}/tests/core/audio/jack_port_client.cpp)
vc_link_subsystems(e2e_jack_tests vc_capi)
target_link_libraries(e2e_jack_tests PRIVATE vc_test_support GTest::gtest_main PkgConfig::JACK)

vc_jack_server(e2e 48000)
add_test(NAME e2e_ssb_through_jack COMMAND e2e_jack_tests --gtest_filter=SsbThroughJack.*)
set_tests_properties(e2e_ssb_through_jack PROPERTIES
  FIXTURES_REQUIRED jack_e2e
  ENVIRONMENT "JACK_DEFAULT_SERVER=${vc_jack_server_e2e};JACK_NO_START_SERVER=1"
  RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 120)
