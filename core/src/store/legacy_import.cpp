/*
 * Copies what a predecessor's data folder offers into the current data directory and the settings
 * in hand. The entry point locates that folder beside the data directory, then runs three
 * independent steps. History and categories are written to disk at once, each only when no file of
 * its own stands there yet, while the key and timeout only change the caller's settings object.
 */
#include "store/legacy_import.hpp"

#include <sys/stat.h>

#include "base/product.hpp"
#include "store/file_store.hpp"

namespace norvex {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGeminiId = "gemini";
// Below this the old timeout is ignored: 9 leaves the current value, 10 replaces it. A missing
// timeout decodes as 0, so it never overwrites the current one.
constexpr std::uint64_t kMinLegacyTimeoutSecs = 10;

std::string trim_blanks(const std::string& text) {
  constexpr const char* kBlanks = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(kBlanks);
  // Text made of blanks alone yields an empty string; past this point the search from the end must
  // find something.
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool import_history(const AppState& state, const fs::path& from) {
  if (json_file_exists(state.data_dir, kHistoryFile)) return false;
  std::optional<std::vector<HistoryEntry>> history = record_or_nothing(read_history_file(from));
  if (!history) return false;
  // The predecessor did not keep the text as sent; the user's text is the closest there is.
  for (HistoryEntry& entry : *history) {
    if (entry.sent_text.empty()) entry.sent_text = entry.input_text;
  }
  return write_json_file(state.data_dir, kHistoryFile, encode_array(*history)).ok();
}

bool import_categories(const AppState& state, const fs::path& from) {
  if (json_file_exists(state.data_dir, kCategoriesFile)) return false;
  std::optional<std::vector<Category>> categories = record_or_nothing(read_categories_file(from));
  if (!categories) return false;
  return write_json_file(state.data_dir, kCategoriesFile, encode_array(*categories)).ok();
}

// The Gemini key and timeout go into the settings in hand; whether a key was taken.
bool import_gemini(const fs::path& from, Settings& settings) {
  std::optional<LegacySettings> legacy = record_or_nothing(read_legacy_settings_file(from));
  if (!legacy) return false;
  bool imported = false;
  std::string key = trim_blanks(legacy->gemini_api_key);
  if (!key.empty()) {
    // Creates the entry with default values when there is none, so its empty key passes the next
    // test.
    ProviderConfig& gemini = settings.providers[kGeminiId];
    // A key already set wins, and then neither the enabled flag nor the active provider is
    // touched.
    if (gemini.api_key.empty()) {
      gemini.api_key = std::move(key);
      gemini.enabled = true;
      if (settings.active_provider.empty()) settings.active_provider = kGeminiId;
      imported = true;
    }
  }
  // Not clamped here: the formatting run clamps on use and the next save clamps what is stored.
  if (legacy->gemini_timeout_secs >= kMinLegacyTimeoutSecs) {
    settings.timeout_secs = legacy->gemini_timeout_secs;
  }
  return imported;
}

}  // namespace

std::optional<fs::path> predecessor_folder(const fs::path& data_dir) {
  fs::path parent = data_dir.parent_path();
  // A bare relative name has an empty parent and a root directory is its own parent; neither has a
  // place beside it.
  if (parent.empty() || parent == data_dir) return std::nullopt;
  return parent / product::kPredecessorAppId;
}

bool import_from_predecessor(const AppState& state, Settings& settings) {
  std::optional<fs::path> from = predecessor_folder(state.data_dir);
  struct stat st {};
  if (!from || ::stat(from->c_str(), &st) != 0) return false;
  // Each result is stored before the three are combined: calling the steps inside the ||
  // expression would skip the later ones after the first success.
  bool history = import_history(state, *from);
  bool categories = import_categories(state, *from);
  bool gemini = import_gemini(*from, settings);
  return history || categories || gemini;
}

}  // namespace norvex
