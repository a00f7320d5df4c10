# Checks of the C interface that need more than a GoogleTest executable: a front
# end written in C against the generated header, and checks of the shared
# library's exports against the header and against the interface's full list.
if(NOT VC_ONLY_CONCURRENCY_TESTS)
  set(capi_dir ${CMAKE_CURRENT_LIST_DIR})

  add_executable(capi_c_frontend ${capi_dir}/c_frontend.c)
  target_link_libraries(capi_c_frontend PRIVATE velkocore)
  target_include_directories(capi_c_frontend BEFORE PRIVATE ${CMAKE_BINARY_DIR}/include)
  target_compile_options(capi_c_frontend PRIVATE -Werror -Wstrict-prototypes -Wmissing-prototypes)
  set_target_properties(capi_c_frontend PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  add_dependencies(capi_c_frontend vc_interface_header)
  add_test(NAME capi_c_frontend COMMAND capi_c_frontend ${CMAKE_CURRENT_BINARY_DIR}/vc-c-frontend.log)

  add_test(NAME capi_header_is_current
           COMMAND ${CMAKE_COMMAND} -E compare_files ${VC_GENERATED_HEADER} ${PROJECT_SOURCE_DIR}/include/velkocore.h)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME capi_header_matches_library
           COMMAND ${Python3_EXECUTABLE} ${capi_dir}/check_exports.py ${CMAKE_NM} $<TARGET_FILE:velkocore>
                   ${VC_GENERATED_NAMES} equal)
  add_test(NAME capi_export_names
           COMMAND ${Python3_EXECUTABLE} ${capi_dir}/check_exports.py ${CMAKE_NM} $<TARGET_FILE:velkocore>
                   ${capi_dir}/export_names.txt subset)
  set_tests_properties(capi_export_names PROPERTIES SKIP_RETURN_CODE 77)
  # The header generator built over a table whose rows lack usable descriptions
  # must fail and name each faulty row, so that no row reaches the header bare.
  add_executable(capi_header_generator_undescribed ${PROJECT_SOURCE_DIR}/tools/velkocore_header.cpp)
  target_include_directories(capi_header_generator_undescribed BEFORE PRIVATE ${capi_dir}/undescribed
                             ${PROJECT_SOURCE_DIR})
  add_test(NAME capi_header_refuses_undescribed_rows
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:capi_header_generator_undescribed>
                   "-DARGS=header|${CMAKE_CURRENT_BINARY_DIR}/undescribed.h"
                   "-DEXPECT=undescribed has no class line|undescribed.Level has no description|undescribed.Changed: the description must be one line without */"
                   -P ${capi_dir}/expect_refusal.cmake)

  set_tests_properties(capi_c_frontend capi_header_is_current capi_header_matches_library
                       capi_export_names capi_header_refuses_undescribed_rows PROPERTIES LABELS unit TIMEOUT 60)
endif()
