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

# A front end that exits while the workers still run its requests, the sound
# devices up (against the 48 kHz JACK server of the audio tests). One run shows
# little: the driver runs it 20 times, each in a child process, and fails on any
# run that ends on a signal, with another status, or after more than 10 s.
if(NOT DEFINED vc_jack_server_48k)
  message(FATAL_ERROR "tests/exit needs the JACK servers of tests/core/audio/tests.cmake")
endif()

add_executable(exit_while_busy ${CMAKE_CURRENT_LIST_DIR}/exit_while_busy.c)
target_link_libraries(exit_while_busy PRIVATE velkocore)
target_include_directories(exit_while_busy BEFORE PRIVATE ${CMAKE_BINARY_DIR}/include)
target_compile_options(exit_while_busy PRIVATE -Werror -Wstrict-prototypes -Wmissing-prototypes)
set_target_properties(exit_while_busy PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
add_dependencies(exit_while_busy vc_interface_header)

add_test(NAME exit_while_busy
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/repeat_exits.py 20 10
                 ${CMAKE_CURRENT_BINARY_DIR}/exit_while_busy_runs
                 $<TARGET_FILE:exit_while_busy> {work}/velkocore.log {work}/settings)
set_tests_properties(exit_while_busy PROPERTIES
  FIXTURES_REQUIRED jack_48k
  ENVIRONMENT "JACK_DEFAULT_SERVER=${vc_jack_server_48k};JACK_NO_START_SERVER=1"
  RESOURCE_LOCK ${vc_jack_lock} LABELS unit TIMEOUT 240)
