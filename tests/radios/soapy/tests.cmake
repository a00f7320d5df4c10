# The SoapySDR tests run against Debian's libSoapySDR with a module of our own,
# "fakesdr", and copies of it named for the drivers discovery filters. The tests
# point the library at the module folder and an empty root before they first
# open it, so no module installed on the machine is seen.
set(soapy_tests)
foreach(test IN ITEMS radios_soapy_soapy_controller_test radios_soapy_soapy_radio_test
                      radios_soapy_soapy_stream_test radios_soapy_soapy_radio_concurrency_test
                      capi_soapy_exports_test)
  if(TARGET ${test})
    list(APPEND soapy_tests ${test})
  endif()
endforeach()

if(soapy_tests)
  find_library(VC_SOAPYSDR_LIBRARY NAMES libSoapySDR.so.0.8 SoapySDR REQUIRED)
  set(soapy_modules ${CMAKE_CURRENT_BINARY_DIR}/soapy_modules)
  set(soapy_root ${CMAKE_CURRENT_BINARY_DIR}/soapy_empty_root)
  file(MAKE_DIRECTORY ${soapy_modules} ${soapy_root})
  # A folder whose one module is no shared object: its load fails.
  set(soapy_broken ${CMAKE_CURRENT_BINARY_DIR}/soapy_broken_modules)
  file(WRITE ${soapy_broken}/brokenSupport.so "not a shared object\n")
  add_library(vc_test_fakesdr MODULE ${CMAKE_CURRENT_LIST_DIR}/fakesdr_module.cpp)
  # The module is the library's plug-in: it links the library, the engine never does.
  target_link_libraries(vc_test_fakesdr PRIVATE ${VC_SOAPYSDR_LIBRARY})
  target_include_directories(vc_test_fakesdr PRIVATE ${SOAPYSDR_INCLUDE_DIR})
  # It hands out a setting type outside the four on purpose, through SoapySDR's
  # own C++ enumeration.
  if(VC_SANITIZE STREQUAL "address")
    target_compile_options(vc_test_fakesdr PRIVATE -fno-sanitize=enum)
  endif()
  set_target_properties(vc_test_fakesdr PROPERTIES PREFIX "" OUTPUT_NAME fakesdrSupport
                        LIBRARY_OUTPUT_DIRECTORY ${soapy_modules} CXX_VISIBILITY_PRESET hidden)
  set(copies)
  foreach(driver IN ITEMS audio sdrPlay airspy airspyhf rtlsdr)
    set(copy ${soapy_modules}/${driver}Support.so)
    add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vc_test_fakesdr> ${copy}
                       DEPENDS vc_test_fakesdr)
    list(APPEND copies ${copy})
  endforeach()
  add_custom_target(vc_test_fakesdr_copies DEPENDS ${copies})

  # Stand-ins for the library itself: an old ABI, and one lacking an entry.
  add_library(vc_test_fake_soapy_old MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_soapy_library.c)
  target_compile_definitions(vc_test_fake_soapy_old PRIVATE FAKE_ABI="0.5-2")
  add_library(vc_test_fake_soapy_lacking MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_soapy_library.c)
  target_compile_definitions(vc_test_fake_soapy_lacking PRIVATE FAKE_ABI="0.8-3" FAKE_WITHOUT_ENUMERATE=1)

  foreach(test IN LISTS soapy_tests)
    add_dependencies(${test} vc_test_fakesdr_copies vc_test_fake_soapy_old vc_test_fake_soapy_lacking)
    target_compile_definitions(${test} PRIVATE VC_SOAPY_MODULES="${soapy_modules}" VC_SOAPY_ROOT="${soapy_root}"
                               VC_SOAPY_BROKEN_MODULES="${soapy_broken}"
                               VC_FAKE_SOAPY_OLD="$<TARGET_FILE:vc_test_fake_soapy_old>"
                               VC_FAKE_SOAPY_LACKING="$<TARGET_FILE:vc_test_fake_soapy_lacking>")
  endforeach()

  find_program(VC_SOAPYSDR_UTIL SoapySDRUtil)
  # A sanitized module cannot load into the plain SoapySDRUtil.
  if(VC_SOAPYSDR_UTIL AND NOT VC_ONLY_CONCURRENCY_TESTS AND NOT VC_SANITIZE)
    add_test(NAME radios_soapy_util_probe COMMAND ${VC_SOAPYSDR_UTIL} --probe=driver=fakesdr)
    set_tests_properties(radios_soapy_util_probe PROPERTIES
                         ENVIRONMENT "SOAPY_SDR_ROOT=${soapy_root};SOAPY_SDR_PLUGIN_PATH=${soapy_modules}"
                         LABELS unit TIMEOUT 60 PASS_REGULAR_EXPRESSION "hardware=fake")
  endif()
endif()
