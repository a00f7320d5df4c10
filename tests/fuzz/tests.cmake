# libFuzzer targets over the parsers of outside input, built with clang apart from
# the GCC build and each run briefly on its committed corpus (run_fuzz.sh).
if(NOT VC_ONLY_CONCURRENCY_TESTS)
  add_test(NAME fuzz_targets
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/fuzz 10)
  set_tests_properties(fuzz_targets PROPERTIES LABELS unit TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
