// What differs between the shipped app (norvex, automation_off.cpp) and the app driven by the
// end-to-end tests (norvex-automation, automation.cpp). Nothing else does.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <span>
#include <string>

#include "shell/page_files.hpp"

namespace norvex {

// True only in norvex-automation: the web view is created controlled by automation.
bool automation_build();

// norvex-automation: allows WebKitWebDriver to drive the context and hands it the app's own
// web view. The shipped app does nothing here.
void attach_automation(WebKitWebContext* context, WebKitWebView* view);

// norvex-automation: its main.js, the page bundled with its test handle (page/testing/), served
// under norvex://app/ in place of the page's own. The shipped app holds none of it (an empty
// list).
std::span<const EmbeddedFile> automation_page_files();

// Test hooks read from the environment by norvex-automation only (see README); the shipped app
// has none (nullptr).
struct TestHooks {
  std::string native_log;                 // NORVEX_TEST_NATIVE_LOG: dialogs and opener record here
  bool ask_answer = true;                 // NORVEX_TEST_ASK=no answers questions "no"
  std::optional<std::string> save_path;   // NORVEX_TEST_SAVE_PATH: the save chooser's choice
  std::optional<std::string> print_path;  // NORVEX_TEST_PRINT_PATH: print to this PDF, no dialog
  bool trace = false;                     // NORVEX_TEST_TRACE=1: start-up marks on stderr
};
const TestHooks* test_hooks();

}  // namespace norvex
