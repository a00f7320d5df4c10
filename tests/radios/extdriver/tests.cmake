# The external-driver radio against a fake driver program of ours, which the
# radio itself starts; the tests name it by its absolute path.
add_executable(vc_test_fake_driver ${CMAKE_CURRENT_LIST_DIR}/fake_driver.cpp)
target_include_directories(vc_test_fake_driver PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vc_test_fake_driver PRIVATE Boost::headers Threads::Threads rt)
foreach(test IN ITEMS radios_extdriver_rtl_tcp_radio_test radios_extdriver_rtl_tcp_radio_concurrency_test)
  if(TARGET ${test})
    add_dependencies(${test} vc_test_fake_driver)
    target_compile_definitions(${test} PRIVATE VC_FAKE_DRIVER="$<TARGET_FILE:vc_test_fake_driver>")
  endif()
endforeach()
