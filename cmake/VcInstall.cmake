# Installs the shared library with its soname links, the public header, a
# pkg-config file and a CMake package (find_package(velkocore CONFIG) gives
# velkocore::velkocore), into the GNU layout below the prefix. The prefix may be
# chosen at install time (cmake --install <build> --prefix <dir>): nothing
# installed carries the configure-time prefix or a path of the build tree.
include(CMakePackageConfigHelpers)

set(VC_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velkocore)
set(VC_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The target's include directory for consumers comes from its INSTALL_INTERFACE.
install(TARGETS velkocore EXPORT velkocoreTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The header generated with the library, which names exactly what it exports.
install(FILES ${VC_GENERATED_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT velkocoreTargets NAMESPACE velkocore:: DESTINATION ${VC_CMAKE_PACKAGE_DIR})
configure_package_config_file(cmake/velkocoreConfig.cmake.in ${CMAKE_BINARY_DIR}/velkocoreConfig.cmake
                              INSTALL_DESTINATION ${VC_CMAKE_PACKAGE_DIR})
# The soname changes with the major version, and so does compatibility.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/velkocoreConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/velkocoreConfig.cmake ${CMAKE_BINARY_DIR}/velkocoreConfigVersion.cmake
        DESTINATION ${VC_CMAKE_PACKAGE_DIR})

# The pkg-config file finds the prefix from where it lies (${pcfiledir}), so it
# stays right for a prefix given only at install time and for a moved tree.
if(IS_ABSOLUTE "${VC_PKGCONFIG_DIR}")
  set(VC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH vc_pc_up /prefix/${VC_PKGCONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" vc_pc_up "${vc_pc_up}")
  set(VC_PC_PREFIX "\${pcfiledir}/${vc_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VC_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VC_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/velkocore.pc.in ${CMAKE_BINARY_DIR}/velkocore.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/velkocore.pc DESTINATION ${VC_PKGCONFIG_DIR})
