# Installs the libraries, their public headers, a CMake package
# (find_package(quillform) -> quillform::quillform), a pkg-config file, the
# two commands and their man pages.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUILLFORM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quillform)

# Users include <quillform/...>: <prefix>/include goes on their path.
foreach(lib quillform_dom quillform)
  target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS quillform_dom quillform EXPORT quillformTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The public headers, and only these: the headers beside the sources are
# internal and never installed.
set(QUILLFORM_PUBLIC_HEADERS quillform.h converter.h dom.h escape.h gfm.h)
if(EXISTS ${PROJECT_SOURCE_DIR}/include/quillform/faithful.h)
  list(APPEND QUILLFORM_PUBLIC_HEADERS faithful.h)
endif()
list(TRANSFORM QUILLFORM_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/quillform/)
install(FILES ${QUILLFORM_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillform)

install(EXPORT quillformTargets NAMESPACE quillform:: DESTINATION ${QUILLFORM_CMAKE_DIR})
configure_package_config_file(cmake/quillformConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/quillformConfig.cmake
    INSTALL_DESTINATION ${QUILLFORM_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quillformConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillformConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/quillformConfigVersion.cmake
        DESTINATION ${QUILLFORM_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so that
# `cmake --install --prefix DIR` gives a working file for any DIR.
file(RELATIVE_PATH QUILLFORM_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/quillform.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quillform.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillform.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET forum2md)
  install(TARGETS forum2md RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES cmd/forum2md/forum2md.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endif()
if(TARGET quillform_cli)
  install(TARGETS quillform_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES cmd/quillform/quillform.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endif()
