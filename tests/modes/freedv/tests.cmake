# The FreeDV tests hold the mode against the real codec2, linked here as the
# library's own receive and transmit path (the engine only opens it at run time).
find_library(VC_CODEC2_LIBRARY codec2 REQUIRED)
file(GLOB VC_FREEDV_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(file IN LISTS VC_FREEDV_TESTS)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${file})
  string(REGEX REPLACE "\\.cpp$" "" name ${rel})
  string(REPLACE "/" "_" name ${name})
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE ${VC_CODEC2_LIBRARY})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  endif()
endforeach()

add_library(vc_fake_codec2 MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_codec2.c)
if(TARGET modes_freedv_freedv_mod_demod_test)
  add_dependencies(modes_freedv_freedv_mod_demod_test vc_fake_codec2)
  target_compile_definitions(modes_freedv_freedv_mod_demod_test PRIVATE
                             VC_FAKE_CODEC2="$<TARGET_FILE:vc_fake_codec2>"
                             VC_CODEC2_RAW="/usr/share/codec2/raw")
endif()

# 700D over the loop-back test radio, an end-to-end test beside the others, is
# counted on codec2 too.
if(TARGET e2e_freedv_loopback_test)
  target_link_libraries(e2e_freedv_loopback_test PRIVATE ${VC_CODEC2_LIBRARY})
  target_include_directories(e2e_freedv_loopback_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
