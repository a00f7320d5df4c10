# The Airspy tests drive the controllers and radios over fakes of libairspy and
# libairspyhf, linked into each of them.
set(airspy_tests)
foreach(test IN ITEMS radios_airspy_airspy_controller_test radios_airspy_airspy_radio_test
                      radios_airspy_airspyhf_radio_test radios_airspy_airspy_samples_test
                      radios_airspy_airspy_lifecycle_test radios_airspy_airspy_radio_concurrency_test radios_airspy_fake_library_test
                      capi_airspy_exports_test)
  if(TARGET ${test})
    list(APPEND airspy_tests ${test})
  endif()
endforeach()
if(airspy_tests)
  add_library(vc_test_fake_airspy STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_library.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/fake_airspy_libraries.cpp)
  target_link_libraries(vc_test_fake_airspy PUBLIC vc_test_support PkgConfig::AIRSPY PkgConfig::AIRSPYHF)
  target_include_directories(vc_test_fake_airspy PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  foreach(test IN LISTS airspy_tests)
    target_link_libraries(${test} PRIVATE vc_test_fake_airspy)
  endforeach()
endif()
