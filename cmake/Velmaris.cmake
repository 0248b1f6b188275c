# Build helpers shared by every folder. Sources are picked up by folder so that adding
# a file never needs an edit here.

# velmaris_library(<name> DIRS <src-subfolders...> [EXCLUDE <files...>] [LINKS <targets...>] [QT] [PIC])
# PIC: position-independent objects, for a library whose objects also go into a shared module.
function(velmaris_library name)
  cmake_parse_arguments(ARG "QT;PIC" "" "DIRS;EXCLUDE;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp"
      "${PROJECT_SOURCE_DIR}/src/${dir}/*.c")
    if(ARG_QT)
      file(GLOB resources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.qrc")
      list(APPEND found ${resources})
    endif()
    list(APPEND sources ${found})
  endforeach()
  foreach(skip IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${PROJECT_SOURCE_DIR}/src/${skip}")
  endforeach()
  if(NOT sources)
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${placeholder}" "// ${name} has no sources yet.\n")
    set(sources "${placeholder}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  if(ARG_PIC)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()

# No test may wait for ever: one that hangs (a modal box nobody answers, a child that never ends) fails at this bound
# instead of holding up the whole suite. The longest whole live rehearsal takes a few minutes on a loaded machine.
set(VELMARIS_TEST_TIMEOUT 1800)

# velmaris_test(<name> DIR <tests-subfolder> [COST <n>] [SLOW <gtest-filter> SLOW_COST <n>] LINKS <targets...>)
# One GoogleTest program per folder; nothing is added while the folder has no tests. COST puts the program's tests
# before cheaper ones when ctest runs tests in parallel: on a build folder with no timings of its own yet (a fresh
# clone), the long tests would otherwise start last, in the order they were added. SLOW names the program's tests
# (a GoogleTest filter, patterns joined by ':') that take far longer than the others, for example programs judged
# under Wine; they get SLOW_COST instead. A program that links the engine (or ui) also gets test_stage_services: the
# later stages' services installed before its first test.
function(velmaris_test name)
  cmake_parse_arguments(ARG "" "DIR;COST;SLOW;SLOW_COST" "LINKS" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE test_support ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  if("engine" IN_LIST ARG_LINKS OR "ui" IN_LIST ARG_LINKS)
    target_link_libraries(${name} PRIVATE test_stage_services)
  endif()
  set(costs ${ARG_COST})
  set(filters "*")
  if(ARG_SLOW)
    set(costs ${ARG_COST} ${ARG_SLOW_COST})
    set(filters "-${ARG_SLOW}" "${ARG_SLOW}")
  endif()
  foreach(cost filter IN ZIP_LISTS costs filters)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${filter}"
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      PROPERTIES TIMEOUT ${VELMARIS_TEST_TIMEOUT}
                 COST ${cost}
                 ENVIRONMENT "VELMARIS_BUILD_DIR=${PROJECT_BINARY_DIR}"
                 ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen"
                 FIXTURES_REQUIRED velmaris_suite)
  endforeach()
endfunction()
