# The RTL tests run against a fake librtlsdr.so.0 of ours: CTest puts its folder
# first in LD_LIBRARY_PATH, so the engine's load by name finds it. A variant
# without the bias-tee entries sits in a folder of its own, named by its path.
set(rtl_fake_dir ${CMAKE_CURRENT_BINARY_DIR}/rtl_fake)
set(rtl_fake_nobias_dir ${CMAKE_CURRENT_BINARY_DIR}/rtl_fake_nobias)
foreach(variant IN ITEMS fake fake_nobias)
  add_library(vc_test_rtl_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_rtlsdr.c)
  target_link_libraries(vc_test_rtl_${variant} PRIVATE Threads::Threads m)
  set_target_properties(vc_test_rtl_${variant} PROPERTIES OUTPUT_NAME rtlsdr SOVERSION 0 C_VISIBILITY_PRESET default
                        LIBRARY_OUTPUT_DIRECTORY ${rtl_${variant}_dir})
endforeach()
target_compile_definitions(vc_test_rtl_fake_nobias PRIVATE FAKE_WITHOUT_BIAS_TEE=1)

set(rtl_tests)
foreach(test IN ITEMS radios_rtl_rtl_controller_test radios_rtl_rtl_radio_test radios_rtl_rtl_radio_concurrency_test)
  if(TARGET ${test})
    list(APPEND rtl_tests ${test})
    add_dependencies(${test} vc_test_rtl_fake vc_test_rtl_fake_nobias)
    target_compile_definitions(${test} PRIVATE VC_FAKE_RTL_NOBIAS="${rtl_fake_nobias_dir}/librtlsdr.so.0")
  endif()
endforeach()

# The discovered tests exist only when CTest runs; this script, read after the
# discovery scripts, gives them the library folder.
set(rtl_env_script ${CMAKE_CURRENT_BINARY_DIR}/rtl_test_environment.cmake)
file(WRITE ${rtl_env_script} "foreach(t IN ITEMS ${rtl_tests})\n"
                             "  if(DEFINED \${t}_TESTS)\n"
                             "    set_tests_properties(\${\${t}_TESTS} PROPERTIES ENVIRONMENT_MODIFICATION\n"
                             "                         \"LD_LIBRARY_PATH=path_list_prepend:${rtl_fake_dir}\")\n"
                             "  endif()\n"
                             "endforeach()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${rtl_env_script})
