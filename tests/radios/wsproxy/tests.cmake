# The websocket radio against the python3-websockets IQ server (tools/ws_iq_server.py),
# which a fixture starts and stops; the test skips when that server could not start.
if(NOT VC_ONLY_CONCURRENCY_TESTS)
  find_program(VC_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  set(state ${CMAKE_CURRENT_BINARY_DIR}/ws_iq_server)
  add_test(NAME ws_iq_server_start COMMAND ${VC_DEBIAN_PYTHON} ${PROJECT_SOURCE_DIR}/tools/ws_iq_server.py start ${state})
  add_test(NAME ws_iq_server_stop COMMAND ${VC_DEBIAN_PYTHON} ${PROJECT_SOURCE_DIR}/tools/ws_iq_server.py stop ${state})
  set_tests_properties(ws_iq_server_start PROPERTIES FIXTURES_SETUP ws_iq_server LABELS unit TIMEOUT 30)
  set_tests_properties(ws_iq_server_stop PROPERTIES FIXTURES_CLEANUP ws_iq_server LABELS unit TIMEOUT 30)

  add_executable(radios_wsproxy_ws_python_peer ${CMAKE_CURRENT_LIST_DIR}/ws_python_peer.cpp)
  vc_link_subsystems(radios_wsproxy_ws_python_peer vc_radios)
  target_link_libraries(radios_wsproxy_ws_python_peer PRIVATE vc_test_support GTest::gtest_main)
  add_test(NAME radios_wsproxy_ws_python_peer COMMAND radios_wsproxy_ws_python_peer)
  set_tests_properties(radios_wsproxy_ws_python_peer PROPERTIES FIXTURES_REQUIRED ws_iq_server
                       ENVIRONMENT VC_WS_IQ_SERVER_STATE=${state} LABELS unit TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
