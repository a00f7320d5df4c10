# The installed engine as a front end's build meets it: the build tree is
# installed into a scratch prefix, and the example front end is built against it
# with pkg-config and with find_package and run against a JACK server. A
# sanitizer build is left out: its library needs its runtime loaded first, which
# a plain front end does not do.
if(NOT VC_ONLY_CONCURRENCY_TESTS AND NOT VC_SANITIZE)
  vc_jack_server(install 48000)
  add_test(NAME install_example_frontend
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_install.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR} ${CMAKE_CURRENT_LIST_DIR}/consumer
                   ${PROJECT_SOURCE_DIR}/examples/example_frontend.c)
  set_tests_properties(install_example_frontend PROPERTIES
    FIXTURES_REQUIRED jack_install
    ENVIRONMENT "JACK_DEFAULT_SERVER=${vc_jack_server_install};JACK_NO_START_SERVER=1;CMAKE=${CMAKE_COMMAND};CMAKE_GENERATOR=${CMAKE_GENERATOR};CC=${CMAKE_C_COMPILER};PKG_CONFIG=${PKG_CONFIG_EXECUTABLE}"
    LABELS unit TIMEOUT 120)
endif()
