#include <glib.h>

#include <cstdio>

#include "shell/linux/automation.hpp"
#include "shell/linux/native_services.hpp"

namespace norvex {

bool record_for_tests(std::string_view service, JsonObject details) {
  const TestHooks* hooks = test_hooks();
  if (hooks == nullptr || hooks->native_log.empty()) return false;
  JsonObject line{{"service", JsonValue(service)}};
  for (JsonMember& m : details) line.push_back(std::move(m));
  std::string text = write_json_compact(JsonValue(std::move(line))) + "\n";
  if (FILE* f = std::fopen(hooks->native_log.c_str(), "a")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return true;
}

void trace_mark(std::string_view mark) {
  const TestHooks* hooks = test_hooks();
  if (hooks == nullptr || !hooks->trace) return;
  std::fprintf(stderr, "norvex-trace %.*s %lld\n", int(mark.size()), mark.data(),
               static_cast<long long>(g_get_monotonic_time()));
}

}  // namespace norvex
