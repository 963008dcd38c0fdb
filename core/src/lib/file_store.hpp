// The only code that touches the data files: strict reading of one JSON document, and replacing a
// file whole through a freshly created "<file>.tmp" (never through a link), flushed to disk, with
// permission bits 0600 and one rename.
// Callers hold the store lock of AppState around every sequence of reads and writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_value.hpp"
#include "records.hpp"
#include "result.hpp"

namespace norvex {

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kCategoriesFile = "categories.json";
inline constexpr std::string_view kPhrasesFile = "phrases.json";
inline constexpr std::string_view kHistoryFile = "history.json";

// Writes every byte, retrying interrupted and partial writes; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

// "<description> (os error N)" for the given errno value.
std::string os_error_text(int error_number);

// The whole file parsed as one JSON document, or nothing (missing, unreadable, not UTF-8, BOM,
// not exactly one JSON document).
std::optional<JsonValue> read_json_document(const std::filesystem::path& folder,
                                            std::string_view file);

// The file read as a record of the type its name stands for; nothing when it is not one.
std::optional<Settings> read_settings_file(const std::filesystem::path& folder);
std::optional<std::vector<Category>> read_categories_file(const std::filesystem::path& folder);
std::optional<std::vector<Phrase>> read_phrases_file(const std::filesystem::path& folder);
std::optional<std::vector<HistoryEntry>> read_history_file(const std::filesystem::path& folder);
std::optional<LegacySettings> read_legacy_settings_file(const std::filesystem::path& folder);

// Replaces the data file whole. A file in the way that does not read as a valid document of its
// kind is kept beside it as "<file>.invalid-<UTC time>" before it is replaced, so nothing the user
// wrote is destroyed silently. Messages: "Scrittura di {file} non riuscita: {error}" and
// "Salvataggio di {file} non riuscito: {error}".
Status write_json_file(const std::filesystem::path& data_dir, std::string_view file,
                       const JsonValue& value);

// True when the operating system can report the status of the path, whatever it holds.
bool json_file_exists(const std::filesystem::path& data_dir, std::string_view file);

}  // namespace norvex
