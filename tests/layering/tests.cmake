# The include edges of the engine's sources keep to its layers.
if(NOT VC_ONLY_CONCURRENCY_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME layering_include_edges
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layers.py ${PROJECT_SOURCE_DIR})
  add_test(NAME layering_checker_self_test
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layers.py --self-test)
  set_tests_properties(layering_include_edges layering_checker_self_test PROPERTIES LABELS unit TIMEOUT 60)
endif()
