# The run-time loader's tests open a library built here by its path.
if(NOT VC_ONLY_CONCURRENCY_TESTS)
  add_library(vc_test_fake_library MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_library.c)
  add_dependencies(platform_runtime_library_test vc_test_fake_library)
  target_compile_definitions(platform_runtime_library_test PRIVATE
                             VC_FAKE_LIBRARY="$<TARGET_FILE:vc_test_fake_library>")
endif()
