# Installs the libraries, their public headers, a CMake package
# (find_package(quillform) -> quillform::quillform), a pkg-config file, the
# two commands and their man pages, and the licence. Each piece belongs to
# the component of the Debian package that holds it (cmake/package.cmake):
# tool (forum2md), cli (quillform), dev (libquillform-dev) and python
# (python3-quillform, in python/CMakeLists.txt).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUILLFORM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quillform)
set(QUILLFORM_LIBRARIES quillform_dom quillform)
if(QUILLFORM_SHARED)
  list(APPEND QUILLFORM_LIBRARIES quillform_dom_shared quillform_shared)
endif()
# Users include <quillform/...>: <prefix>/include goes on their path.
foreach(lib ${QUILLFORM_LIBRARIES})
  target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS ${QUILLFORM_LIBRARIES} EXPORT quillformTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_COMPONENT dev)

# The public headers, and only these: the headers beside the sources are
# internal and never installed.
set(QUILLFORM_PUBLIC_HEADERS quillform.h converter.h dom.h escape.h gfm.h)
if(EXISTS ${PROJECT_SOURCE_DIR}/include/quillform/faithful.h)
  list(APPEND QUILLFORM_PUBLIC_HEADERS faithful.h)
endif()
list(TRANSFORM QUILLFORM_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/quillform/)
install(FILES ${QUILLFORM_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillform COMPONENT dev)

install(EXPORT quillformTargets NAMESPACE quillform:: DESTINATION ${QUILLFORM_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/quillformConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/quillformConfig.cmake
    INSTALL_DESTINATION ${QUILLFORM_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quillformConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillformConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/quillformConfigVersion.cmake
        DESTINATION ${QUILLFORM_CMAKE_DIR} COMPONENT dev)

# The .pc file finds its prefix from where it lies, so that
# `cmake --install --prefix DIR` gives a working file for any DIR.
file(RELATIVE_PATH QUILLFORM_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/quillform.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quillform.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillform.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

if(TARGET forum2md)
  install(TARGETS forum2md RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES cmd/forum2md/forum2md.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool OPTIONAL)
endif()
if(TARGET quillform_cli)
  install(TARGETS quillform_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
  install(FILES cmd/quillform/quillform.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli OPTIONAL)
endif()

# The licence, where Debian looks for it: share/doc/<package>/copyright, once
# for each package (component) this build installs.
# quillform_install_license(<component> <package>)
function(quillform_install_license component package)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          RENAME copyright COMPONENT ${component})
endfunction()
quillform_install_license(dev libquillform-dev)
if(TARGET forum2md)
  quillform_install_license(tool forum2md)
endif()
if(TARGET quillform_cli)
  quillform_install_license(cli quillform)
endif()
if(TARGET quillform_python)
  quillform_install_license(python python3-quillform)
endif()
