# Debian packages of this build, made by CPack (`make package`), one per
# install component (cmake/install.cmake):
#
#   forum2md           tool    the forum2md command and its man page
#   quillform          cli     the quillform command and its man page
#   libquillform-dev   dev     headers, static and shared libraries, CMake
#                              package, pkg-config file
#   python3-quillform  python  the Python package
#
# The packages are meant for a build configured with the prefix /usr (the
# libraries then go to Debian's multiarch directory) and the Python package
# in lib/python3/dist-packages; the Makefile's `package` target does that.
# Run-time dependencies come from dpkg-shlibdeps (dpkg-dev); those it cannot
# see (the -dev packages the headers and the static libraries need, the
# Python version the module is built for) are written here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME forum2md)
set(CPACK_PACKAGE_VENDOR "the forum2md authors")
set(FORUM2MD_PACKAGE_MAINTAINER "forum2md authors <forum2md@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT ${FORUM2MD_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FORUM2MD_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libquillform.so needs libquillform_dom.so of the same package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/dom)

set(CPACK_COMPONENTS_ALL dev)
if(TARGET forum2md)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
if(TARGET quillform_cli)
  list(APPEND CPACK_COMPONENTS_ALL cli)
endif()
if(TARGET quillform_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME forum2md)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION web)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "move a web forum's threads to Markdown posts
forum2md downloads forum threads over HTTP(S), picks out the title, the
author, the posts and the images, converts them to Markdown and writes one
post per thread with a YAML front matter, for a static website. Batch runs
migrate a whole forum, resume after an interruption and split the work
between machines.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME quillform)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION text)
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "convert HTML documents to Markdown
quillform reads an HTML document and writes it as Markdown: CommonMark
rules, with opt-in GFM rules (tables, strikethrough, task lists) and
faithful rules (Markdown that renders to what the page shows).")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquillform-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# What the CMake package and quillform.pc ask for when a program links the
# libraries.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libgumbo-dev, libre2-dev, libcurl4-openssl-dev | libcurl-dev, libutf8proc-dev, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "HTML to Markdown converter library (development files)
quillform converts HTML to Markdown with a registry of rules: CommonMark
rules, opt-in GFM and faithful rules, options, escaping and hooks. This
package holds the C++20 headers, the static and shared libraries, a CMake
package (find_package(quillform)) and a pkg-config file.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quillform)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
if(TARGET quillform_python)
  # The module is built for one Python version (its file name says which):
  # QUILLFORM_PYTHON_VERSION, from python/CMakeLists.txt.
  string(REPLACE "." ";" QUILLFORM_PYTHON_VERSION_PARTS ${QUILLFORM_PYTHON_VERSION})
  list(GET QUILLFORM_PYTHON_VERSION_PARTS 0 QUILLFORM_PYTHON_MAJOR)
  list(GET QUILLFORM_PYTHON_VERSION_PARTS 1 QUILLFORM_PYTHON_MINOR)
  math(EXPR QUILLFORM_PYTHON_NEXT_MINOR "${QUILLFORM_PYTHON_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${QUILLFORM_PYTHON_VERSION}~), python3 (<< ${QUILLFORM_PYTHON_MAJOR}.${QUILLFORM_PYTHON_NEXT_MINOR})")
endif()
if(TARGET quillform_python)
  configure_file(cmake/debian/python3-quillform.prerm.in ${CMAKE_BINARY_DIR}/debian/python3-quillform/prerm
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/python3-quillform/prerm)
endif()
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "HTML to Markdown converter (Python 3 module)
The quillform module converts HTML (text or bytes in any declared
encoding) to Markdown with the rules and options of the quillform command.
A Converter is built once and converts from many threads at once.")

include(CPack)
