# The helpers every folder's CMakeLists.txt uses. Includes are written from src/ throughout:
# #include "store/settings.hpp".

# norvex_library(<folder> [LINKS <target>...] [SOURCES <file>...] [EXCLUDE <file name>...]): the
# library norvex_<folder> ("/" becomes "_") of the folder's .cpp files, tests and fuzz targets
# left out.
function(norvex_library folder)
  cmake_parse_arguments(ARG "" "" "LINKS;SOURCES;EXCLUDE" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${NORVEX_SRC}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${NORVEX_SRC}/${folder}/${excluded})
  endforeach()
  list(APPEND sources ${ARG_SOURCES})
  if(sources)
    add_library(norvex_${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(norvex_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(norvex_${name} ${scope} ${NORVEX_SRC} ${NORVEX_GENERATED})
  target_link_libraries(norvex_${name} ${scope} ${ARG_LINKS})
  set_property(GLOBAL APPEND PROPERTY NORVEX_LIBRARIES norvex_${name})
endfunction()

# norvex_tests(<folder> [LINKS <target>...]): the folder's *_test.cpp as one program, run as
# <folder>_unit, and its *.test.mjs (Node's own test runner), which drive norvex-bridge, each
# run as <folder>_<name>.
function(norvex_tests folder)
  if(NOT NORVEX_TESTS OR NORVEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  file(GLOB tests CONFIGURE_DEPENDS ${NORVEX_SRC}/${folder}/*_test.cpp)
  if(tests)
    find_package(GTest REQUIRED)
    add_executable(norvex_${name}_tests ${tests})
    target_link_libraries(norvex_${name}_tests PRIVATE norvex_${name} ${ARG_LINKS} GTest::gtest_main)
    # Where tests find the scripts they start (__FILE__ is relative when ccache rewrites paths).
    target_compile_definitions(norvex_${name}_tests PRIVATE
      NORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${name}_unit COMMAND norvex_${name}_tests)
  endif()
  file(GLOB scripts CONFIGURE_DEPENDS ${NORVEX_SRC}/${folder}/*.test.mjs)
  foreach(script ${scripts})
    get_filename_component(base ${script} NAME_WE)
    add_test(NAME ${name}_${base} COMMAND ${NODE_EXECUTABLE} --test ${script})
    set_tests_properties(${name}_${base} PROPERTIES
      ENVIRONMENT "NORVEX_BRIDGE=$<TARGET_FILE:norvex-bridge>;NORVEX_SANITIZED=$<BOOL:${NORVEX_SANITIZE}>"
      TIMEOUT 600)
  endforeach()
endfunction()

# norvex_fuzz_targets(<folder> [LINKS <target>...]): each *_fuzz.cpp of the folder as a libFuzzer
# program in the build folder (NORVEX_FUZZ); its seeds are in <folder>/fuzz-seeds/<program>.
function(norvex_fuzz_targets folder)
  if(NOT NORVEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  file(GLOB targets CONFIGURE_DEPENDS ${NORVEX_SRC}/${folder}/*_fuzz.cpp)
  foreach(src ${targets})
    get_filename_component(target ${src} NAME_WE)
    add_executable(${target} ${src})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE norvex_${name} ${ARG_LINKS})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endforeach()
endfunction()

# In the fuzz build every library is instrumented too.
function(norvex_instrument_for_fuzzing)
  if(NOT NORVEX_FUZZ)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY NORVEX_LIBRARIES)
  foreach(library ${libraries})
    get_target_property(type ${library} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    endif()
  endforeach()
endfunction()

if(NORVEX_TESTS AND NOT NORVEX_FUZZ)
  find_program(NODE_EXECUTABLE node REQUIRED)
endif()
