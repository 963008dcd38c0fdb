// The shipped app: no automation, no test hooks.
#include "shell/linux/automation.hpp"

namespace norvex {

bool automation_build() {
  return false;
}

void attach_automation(WebKitWebContext*, WebKitWebView*) {}

std::span<const EmbeddedFile> automation_page_files() {
  return {};
}

const TestHooks* test_hooks() {
  return nullptr;
}

}  // namespace norvex
