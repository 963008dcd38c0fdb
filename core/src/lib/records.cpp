/*
 * Converts between JSON values and the program's records, in both directions. Each decoder wraps
 * one object in a MemberReader, pulls out the members it knows, and lets finish turn the reader's
 * state into a record or nothing. The first failure sticks, so decoders read on without checking
 * after each member. Members a decoder does not ask for are ignored and do not reach the record,
 * so encoding it again drops them. The encoders write every member, even those that were absent
 * when read.
 */
#include "records.hpp"

#include <string_view>

namespace norvex {
namespace {

// Reads the defined members of one object. Any failure makes the whole record invalid.
class MemberReader {
 public:
  // A value that is not an object starts out failed, so a decoder given an array or a string
  // returns nothing without a check of its own.
  explicit MemberReader(const JsonValue& v) : object_(v.as_object()), ok_(object_ != nullptr) {}

  bool ok() const { return ok_; }

  // The one occurrence of a defined member; nullptr when absent; invalid when given twice.
  const JsonValue* member(std::string_view key, bool required) {
    // This also guards the loop below, since object_ is null when the value was not an object.
    if (!ok_) return nullptr;
    const JsonValue* found = nullptr;
    // The scan runs to the end even after a match, because only that reveals a repeat: with "id"
    // given as "a" and then "b", the second match fails the record instead of picking one.
    for (const auto& [name, value] : *object_) {
      if (name != key) continue;
      if (found != nullptr) {
        ok_ = false;
        return nullptr;
      }
      found = &value;
    }
    if (found == nullptr && required) ok_ = false;
    return found;
  }

  // An absent optional member leaves out as it was, so the record keeps its initial value. A JSON
  // null is present but not a string, so it fails the record rather than counting as absent.
  void string(std::string_view key, std::string& out, bool required = false) {
    const JsonValue* v = member(key, required);
    if (v == nullptr) return;
    if (const std::string* s = v->as_string()) {
      out = *s;
    } else {
      ok_ = false;
    }
  }

  void boolean(std::string_view key, bool& out) {
    const JsonValue* v = member(key, false);
    if (v == nullptr) return;
    if (const bool* b = v->as_bool()) {
      out = *b;
    } else {
      ok_ = false;
    }
  }

  // Only a number parsed as unsigned is accepted: 120 passes, while 120.0 and -1 fail the record.
  void unsigned64(std::string_view key, std::uint64_t& out) {
    const JsonValue* v = member(key, false);
    if (v == nullptr) return;
    if (const JsonUnsigned* u = v->as_unsigned()) {
      out = u->value;
    } else {
      ok_ = false;
    }
  }

  void fail() { ok_ = false; }

 private:
  // Borrowed from the value being decoded, which must outlive the reader.
  const JsonObject* object_;
  bool ok_;
};

// Callers pass the record with std::move, which makes T the plain record type; passing a named
// record directly would make T a reference, which std::optional cannot hold.
template <class T>
std::optional<T> finish(const MemberReader& r, T&& record) {
  if (!r.ok()) return std::nullopt;
  return std::move(record);
}

}  // namespace

std::optional<ProviderConfig> decode_provider_config(const JsonValue& v) {
  MemberReader r(v);
  ProviderConfig c;
  r.boolean("enabled", c.enabled);
  r.string("api_key", c.api_key);
  r.string("model", c.model);
  r.string("base_url", c.base_url);
  r.string("api_version", c.api_version);
  return finish(r, std::move(c));
}

std::optional<Settings> decode_settings(const JsonValue& v) {
  MemberReader r(v);
  Settings s;
  if (const JsonValue* providers = r.member("providers", false)) {
    const JsonObject* map = providers->as_object();
    // The reader knows nothing about the inside of this member, so a wrong type or a bad entry has
    // to return here directly.
    if (map == nullptr) return std::nullopt;
    // Provider ids are data, not members: a repeated id replaces the earlier entry.
    for (const auto& [id, config_json] : *map) {
      std::optional<ProviderConfig> config = decode_provider_config(config_json);
      // One malformed provider rejects the whole settings record, not just its own entry.
      if (!config) return std::nullopt;
      s.providers[id] = std::move(*config);
    }
  }
  r.string("active_provider", s.active_provider);
  r.unsigned64("timeout_secs", s.timeout_secs);
  r.boolean("strict_markdown", s.strict_markdown);
  r.boolean("copy_context_enabled", s.copy_context_enabled);
  r.string("copy_context_text", s.copy_context_text);
  r.string("last_category", s.last_category);
  r.boolean("imported_legacy", s.imported_legacy);
  return finish(r, std::move(s));
}

std::optional<Category> decode_category(const JsonValue& v) {
  MemberReader r(v);
  Category c;
  // All three members are required, but only their presence and type are checked: an empty string
  // passes.
  r.string("id", c.id, true);
  r.string("label", c.label, true);
  r.string("prompt", c.prompt, true);
  return finish(r, std::move(c));
}

std::optional<Phrase> decode_phrase(const JsonValue& v) {
  MemberReader r(v);
  Phrase p;
  // Without "enabled" or "position" a phrase is still valid and keeps the initial values of those
  // fields.
  r.string("id", p.id, true);
  r.string("text", p.text, true);
  r.boolean("enabled", p.enabled);
  r.string("position", p.position);
  return finish(r, std::move(p));
}

std::optional<HistoryEntry> decode_history_entry(const JsonValue& v) {
  MemberReader r(v);
  HistoryEntry e;
  // Only the identifier and creation time are required, and the time is kept as text without
  // checking its format.
  r.string("id", e.id, true);
  r.string("created_at", e.created_at, true);
  r.string("category", e.category);
  r.string("provider", e.provider);
  r.string("model", e.model);
  r.string("input_text", e.input_text);
  r.string("sent_text", e.sent_text);
  r.string("output_markdown", e.output_markdown);
  r.string("title", e.title);
  return finish(r, std::move(e));
}

std::optional<LegacySettings> decode_legacy_settings(const JsonValue& v) {
  MemberReader r(v);
  LegacySettings s;
  r.string("gemini_api_key", s.gemini_api_key);
  r.unsigned64("gemini_timeout_secs", s.gemini_timeout_secs);
  return finish(r, std::move(s));
}

JsonValue encode(const ProviderConfig& c) {
  return JsonObject{{"enabled", c.enabled},
                    {"api_key", c.api_key},
                    {"model", c.model},
                    {"base_url", c.base_url},
                    {"api_version", c.api_version}};
}

JsonValue encode(const Settings& s) {
  JsonObject providers;
  // The provider id becomes the member name, matching how decode_settings reads it back; with no
  // providers the result is an empty object.
  for (const auto& [id, config] : s.providers) providers.emplace_back(id, encode(config));
  return JsonObject{{"providers", std::move(providers)},
                    {"active_provider", s.active_provider},
                    {"timeout_secs", JsonUnsigned{s.timeout_secs}},
                    {"strict_markdown", s.strict_markdown},
                    {"copy_context_enabled", s.copy_context_enabled},
                    {"copy_context_text", s.copy_context_text},
                    {"last_category", s.last_category},
                    {"imported_legacy", s.imported_legacy}};
}

JsonValue encode(const Category& c) {
  return JsonObject{{"id", c.id}, {"label", c.label}, {"prompt", c.prompt}};
}

JsonValue encode(const Phrase& p) {
  return JsonObject{
      {"id", p.id}, {"text", p.text}, {"enabled", p.enabled}, {"position", p.position}};
}

JsonValue encode(const HistoryEntry& e) {
  return JsonObject{{"id", e.id},
                    {"created_at", e.created_at},
                    {"category", e.category},
                    {"provider", e.provider},
                    {"model", e.model},
                    {"input_text", e.input_text},
                    {"sent_text", e.sent_text},
                    {"output_markdown", e.output_markdown},
                    {"title", e.title}};
}

}  // namespace norvex
