# Checks that keep the process safe to end with a plain exit(0) while threads of
# the engine still run.
if(VC_ONLY_CONCURRENCY_TESTS)
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Engine code logs through engineLog(), which outlives exit, never through
# spdlog's registry, which exit() destroys.
add_test(NAME exit_log_calls COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_log_calls.py ${PROJECT_SOURCE_DIR})
set_tests_properties(exit_log_calls PROPERTIES LABELS unit TIMEOUT 60)
