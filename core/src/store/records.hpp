// The records of the data files and of the command bridge, with their JSON forms. Readers apply
// the record rules: members a record does not define are skipped; a defined member given twice,
// of another type, or null makes the whole value invalid; an absent optional member takes its
// default; an absent required member makes the value invalid.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace norvex {

inline constexpr const char* kDefaultCopyContextText =
    "Desidero realizzare il progetto descritto nella seguente documentazione formattata. "
    "Analizza le specifiche ed esegui la richiesta:";

struct ProviderConfig {
  bool enabled = false;
  std::string api_key;
  std::string model;
  std::string base_url;
  std::string api_version;
  bool operator==(const ProviderConfig&) const = default;
};

struct Settings {
  std::map<std::string, ProviderConfig> providers;  // sorted by provider id
  std::string active_provider;
  std::uint64_t timeout_secs = 120;
  bool strict_markdown = true;
  bool copy_context_enabled = true;
  std::string copy_context_text = kDefaultCopyContextText;
  std::string last_category;
  bool imported_legacy = false;
  bool operator==(const Settings&) const = default;
};

struct Category {
  std::string id;
  std::string label;
  std::string prompt;
  bool operator==(const Category&) const = default;
};

struct Phrase {
  std::string id;
  std::string text;
  bool enabled = false;
  std::string position = "tail";
  bool operator==(const Phrase&) const = default;
};

struct HistoryEntry {
  std::string id;
  std::string created_at;
  std::string category;
  std::string provider;
  std::string model;
  std::string input_text;
  std::string sent_text;
  std::string output_markdown;
  std::string title;
  bool operator==(const HistoryEntry&) const = default;
};

// What the main window held when it was last written: the two texts and the two choices, so they
// come back after the window closed or the process died.
struct Draft {
  std::string input_text;
  std::string output_text;
  std::string category;
  std::string provider;
  bool operator==(const Draft&) const = default;
};

// Only what is read of the predecessor application's settings.
struct LegacySettings {
  std::string gemini_api_key;
  std::uint64_t gemini_timeout_secs = 0;
};

// Whether a text may serve as a provider id: it holds no control character (C0 with NUL, DEL,
// C1). The id names the provider's entry in the credential store, whose interface takes C
// strings: "gemini\0x" would reach it as "gemini".
bool is_valid_provider_id(std::string_view id);

// Readers and writers take their input by value: pass an rvalue to move large texts instead of
// copying them (a history holds tens of megabytes). A settings record with a provider id that is
// not valid is not a settings record.
std::optional<ProviderConfig> decode_provider_config(JsonValue v);
std::optional<Settings> decode_settings(JsonValue v);
std::optional<Category> decode_category(JsonValue v);
std::optional<Phrase> decode_phrase(JsonValue v);
std::optional<HistoryEntry> decode_history_entry(JsonValue v);
std::optional<LegacySettings> decode_legacy_settings(JsonValue v);
std::optional<Draft> decode_draft(JsonValue v);

// An array whose every element decodes; one bad element invalidates the whole array.
template <class T>
std::optional<std::vector<T>> decode_array(JsonValue v, std::optional<T> (*decode)(JsonValue)) {
  JsonArray* array = v.as_array();
  if (array == nullptr) return std::nullopt;
  std::vector<T> out;
  out.reserve(array->size());
  for (JsonValue& item : *array) {
    std::optional<T> record = decode(std::move(item));
    if (!record) return std::nullopt;
    out.push_back(std::move(*record));
  }
  return out;
}

JsonValue encode(ProviderConfig c);
JsonValue encode(Settings s);
JsonValue encode(Category c);
JsonValue encode(Phrase p);
JsonValue encode(HistoryEntry e);
JsonValue encode(Draft d);

template <class T>
JsonValue encode_array(std::vector<T> items) {
  JsonArray out;
  out.reserve(items.size());
  for (T& item : items) out.push_back(encode(std::move(item)));
  return out;
}

}  // namespace norvex
