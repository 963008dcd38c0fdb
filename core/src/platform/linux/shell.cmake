# The desktop app: a GTK 3 window with a WebKitGTK web view showing the built-in page.
#   norvex             the shipped app
#   norvex-automation  the same app driven by WebKitWebDriver in the end-to-end tests
#                      (NORVEX_TEST_BUILD); it differs by automation.cpp alone.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(GTK3_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)

set(SHELL_DIR ${NORVEX_SRC}/platform/linux)
set(PAGE_DIR ${PROJECT_SOURCE_DIR}/page)
set(NODE_MODULES ${PROJECT_SOURCE_DIR}/node_modules)

# The page files built into the program. The two dependency scripts come from node_modules
# (scripts/setup.sh installs them).
set(VENDOR_FILES
  "vendor/marked.min.js|${NODE_MODULES}/marked/marked.min.js"
  "vendor/purify.min.js|${NODE_MODULES}/dompurify/dist/purify.min.js")
foreach(entry ${VENDOR_FILES})
  string(REGEX REPLACE "^[^|]*\\|" "" vendored ${entry})
  if(NOT EXISTS ${vendored})
    message(FATAL_ERROR "${vendored} is missing: run scripts/setup.sh (npm ci) first")
  endif()
endforeach()
# The page's files, its modules in folders included. Its tests and their fixtures (.mjs) stay
# out, and page/testing/ (the test handle) goes into norvex-automation alone.
file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS RELATIVE ${PAGE_DIR}
  ${PAGE_DIR}/*.html ${PAGE_DIR}/*.js ${PAGE_DIR}/*.css ${PAGE_DIR}/assets/*.svg)
list(FILTER PAGE_SOURCES EXCLUDE REGEX "(\\.test\\.|_test\\.|^testing/|^vendor/)")
set(PAGE_MANIFEST "")
set(PAGE_INPUTS "")
foreach(rel ${PAGE_SOURCES})
  string(APPEND PAGE_MANIFEST "${rel}|${PAGE_DIR}/${rel}\n")
  list(APPEND PAGE_INPUTS ${PAGE_DIR}/${rel})
endforeach()
file(GLOB TESTING_SOURCES CONFIGURE_DEPENDS RELATIVE ${PAGE_DIR} ${PAGE_DIR}/testing/*.js)
set(TESTING_MANIFEST "")
set(TESTING_INPUTS "")
foreach(rel ${TESTING_SOURCES})
  string(APPEND TESTING_MANIFEST "${rel}|${PAGE_DIR}/${rel}\n")
  list(APPEND TESTING_INPUTS ${PAGE_DIR}/${rel})
endforeach()
foreach(entry ${VENDOR_FILES})
  string(APPEND PAGE_MANIFEST "${entry}\n")
  string(REGEX REPLACE "^[^|]*\\|" "" vendored ${entry})
  list(APPEND PAGE_INPUTS ${vendored})
endforeach()

set(GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${GEN_DIR}/page_files.txt CONTENT "${PAGE_MANIFEST}")
file(CONFIGURE OUTPUT ${GEN_DIR}/bridge_files.txt CONTENT "bridge.js|${SHELL_DIR}/bridge.js\n")
file(CONFIGURE OUTPUT ${GEN_DIR}/testing_files.txt CONTENT "${TESTING_MANIFEST}")
set(page_inputs ${PAGE_INPUTS})
set(bridge_inputs ${SHELL_DIR}/bridge.js)
set(testing_inputs ${TESTING_INPUTS})
foreach(set page bridge testing)
  add_custom_command(
    OUTPUT ${GEN_DIR}/${set}_files_data.cpp
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${GEN_DIR}/${set}_files.txt
            -DOUT=${GEN_DIR}/${set}_files_data.cpp -DFUNCTION=embedded_${set}_files
            -P ${SHELL_DIR}/embed_files.cmake
    DEPENDS ${SHELL_DIR}/embed_files.cmake ${GEN_DIR}/${set}_files.txt ${${set}_inputs}
    COMMENT "Embedding the ${set} files"
    VERBATIM)
endforeach()

# Without GTK: the page files, the outbox, the page bridge, the opener's rules, the idle release
# of memory and the zoom's steps and file (unit-tested).
add_library(norvex_shell_core STATIC
  ${SHELL_DIR}/page_files.cpp
  ${SHELL_DIR}/outbox.cpp
  ${SHELL_DIR}/idle_release.cpp
  ${SHELL_DIR}/page_bridge.cpp
  ${SHELL_DIR}/opener_rules.cpp
  ${SHELL_DIR}/zoom_level.cpp
  ${GEN_DIR}/page_files_data.cpp
  ${GEN_DIR}/bridge_files_data.cpp)
target_link_libraries(norvex_shell_core PUBLIC norvex_app PkgConfig::GLIB)

# The window, the web view and the native services.
add_library(norvex_shell STATIC
  ${SHELL_DIR}/shell_app.cpp
  ${SHELL_DIR}/main_window.cpp
  ${SHELL_DIR}/page_scheme.cpp
  ${SHELL_DIR}/dialogs.cpp
  ${SHELL_DIR}/clipboard.cpp
  ${SHELL_DIR}/opener.cpp
  ${SHELL_DIR}/keyring_notice.cpp
  ${SHELL_DIR}/render_fallback.cpp
  ${SHELL_DIR}/print.cpp
  ${SHELL_DIR}/zoom.cpp
  ${SHELL_DIR}/test_record.cpp)
target_link_libraries(norvex_shell PUBLIC norvex_shell_core PkgConfig::GTK3
  PkgConfig::GTK3_UNIX_PRINT PkgConfig::WEBKIT)

add_executable(norvex ${SHELL_DIR}/main.cpp ${SHELL_DIR}/automation_off.cpp)
target_link_libraries(norvex PRIVATE norvex_shell)
set_target_properties(norvex PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(NORVEX_TEST_BUILD)
  add_executable(norvex-automation ${SHELL_DIR}/main.cpp ${SHELL_DIR}/automation.cpp
    ${GEN_DIR}/testing_files_data.cpp)
  target_link_libraries(norvex-automation PRIVATE norvex_shell)
  set_target_properties(norvex-automation PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

if(NORVEX_TESTS)
  find_package(GTest REQUIRED)
  file(GLOB SHELL_TESTS CONFIGURE_DEPENDS ${SHELL_DIR}/*_test.cpp)
  if(SHELL_TESTS)
    add_executable(norvex_shell_tests ${SHELL_TESTS})
    target_link_libraries(norvex_shell_tests PRIVATE norvex_shell_core GTest::gtest_main)
    target_compile_definitions(norvex_shell_tests PRIVATE NORVEX_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
    add_test(NAME shell_unit COMMAND norvex_shell_tests)
  endif()
endif()

# End-to-end tests of the real window (e2e/*.test.mjs) through WebKitWebDriver. They need a
# display and a session bus (scripts/test-session.sh); one app runs at a time.
if(NORVEX_TESTS AND NORVEX_TEST_BUILD)
  find_program(NODE_EXECUTABLE node REQUIRED)
  file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/e2e/*.test.mjs)
  foreach(test_file ${E2E_TESTS})
    get_filename_component(name ${test_file} NAME_WE)
    add_test(NAME e2e_${name} COMMAND ${NODE_EXECUTABLE} --test ${test_file})
    set_tests_properties(e2e_${name} PROPERTIES
      ENVIRONMENT "NORVEX_APP=$<TARGET_FILE:norvex-automation>"
      RESOURCE_LOCK norvex_window
      TIMEOUT 300)
  endforeach()
endif()
