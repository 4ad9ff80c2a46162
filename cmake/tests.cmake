# forum2md_add_gtest(NAME SOURCES <files> [LIBS <targets>] [DEFINITIONS <defs>]
#                    [DEPENDS <targets>] [TIMEOUT <seconds>])
# A GoogleTest executable NAME built from SOURCES and linked with LIBS and
# gtest_main, whose tests CTest finds by listing them. DEPENDS names targets
# the tests run (built first); TIMEOUT is each test's limit in seconds
# (CTest's default when left out). Without SOURCES nothing is added.
function(forum2md_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set(properties)
  if(ARG_TIMEOUT)
    set(properties PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${properties})
endfunction()
