/*
 * Translates the store's records to and from JSON values. Each decoder wraps its value in a
 * MemberReader, fills a default-constructed record member by member, and passes both to finish,
 * which gives the record only if no read failed. The encoders go the other way, moving texts out
 * of a record taken by value into an object whose members keep the order written here.
 */
#include "store/records.hpp"

#include <string_view>

namespace norvex {
namespace {

// Reads the defined members of one object. Any failure makes the whole record invalid.
class MemberReader {
 public:
  // Keeps a pointer into v, so v must outlive the reader; the decoders ensure this by holding v as
  // their own parameter. A value that is not an object starts out failed.
  explicit MemberReader(JsonValue& v) : object_(v.as_object()), ok_(object_ != nullptr) {}

  bool ok() const { return ok_; }

  // The one occurrence of a defined member; nullptr when absent; invalid when given twice.
  JsonValue* member(std::string_view key, bool required) {
    // After the first failure every later read does nothing, which is why decoders can read all
    // members in a row and check once at the end.
    if (!ok_) return nullptr;
    JsonValue* found = nullptr;
    for (auto& [name, value] : *object_) {
      // The scan goes on after a match, since only a full pass can reveal a second occurrence.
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

  // Moves the text out of the JSON value, so a member can be read only once. When it is absent,
  // out keeps what the record's default gave it, such as "tail" for a phrase's position.
  void string(std::string_view key, std::string& out, bool required = false) {
    JsonValue* v = member(key, required);
    if (v == nullptr) return;
    if (std::string* s = v->as_string()) {
      out = std::move(*s);
    } else {
      ok_ = false;
    }
  }

  void boolean(std::string_view key, bool& out) {
    JsonValue* v = member(key, false);
    if (v == nullptr) return;
    if (const bool* b = v->as_bool()) {
      out = *b;
    } else {
      ok_ = false;
    }
  }

  void unsigned64(std::string_view key, std::uint64_t& out) {
    JsonValue* v = member(key, false);
    if (v == nullptr) return;
    // A number that is not held as unsigned fails the whole record instead of being converted.
    if (const JsonUnsigned* u = v->as_unsigned()) {
      out = u->value;
    } else {
      ok_ = false;
    }
  }

  void fail() { ok_ = false; }

 private:
  // Must stay declared before ok_: members are initialized in declaration order, and ok_ is
  // computed from this pointer.
  JsonObject* object_;
  bool ok_;
};

// The argument is only a reference until the return, so the record is moved from only when every
// read succeeded.
template <class T>
std::optional<T> finish(const MemberReader& r, T&& record) {
  if (!r.ok()) return std::nullopt;
  return std::move(record);
}

// Builds an object by moving each member in (an initializer list would copy every text).
template <class... Members>
JsonValue make_object(Members&&... members) {
  JsonObject object;
  // Room for all members up front, so that no reallocation happens while the fold below appends
  // them from left to right.
  object.reserve(sizeof...(members));
  (object.push_back(std::forward<Members>(members)), ...);
  return object;
}

}  // namespace

bool is_valid_provider_id(std::string_view id) {
  for (size_t i = 0; i < id.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test,
    // rejecting any non-ASCII id.
    auto byte = static_cast<unsigned char>(id[i]);
    // Walking by length rather than to a terminator lets an embedded NUL be seen and refused here.
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0080 to U+009F, in UTF-8 0xC2 followed by 0x80 to 0x9F.
    if (byte == 0xC2 && i + 1 < id.size()) {
      auto next = static_cast<unsigned char>(id[i + 1]);
      // U+0085 is 0xC2 0x85 and is refused; U+00A0 is 0xC2 0xA0 and passes, as does "é", 0xC3
      // 0xA9.
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

std::optional<ProviderConfig> decode_provider_config(JsonValue v) {
  MemberReader r(v);
  ProviderConfig c;
  r.boolean("enabled", c.enabled);
  r.string("api_key", c.api_key);
  r.string("model", c.model);
  r.string("base_url", c.base_url);
  r.string("api_version", c.api_version);
  return finish(r, std::move(c));
}

std::optional<Settings> decode_settings(JsonValue v) {
  MemberReader r(v);
  Settings s;
  // A repeated "providers" member also gives nullptr and skips this block, but the reader has then
  // failed, so finish still returns nothing.
  if (JsonValue* providers = r.member("providers", false)) {
    JsonObject* map = providers->as_object();
    if (map == nullptr) return std::nullopt;
    // Provider ids are data, not members: a repeated id replaces the earlier entry.
    for (auto& [id, config_json] : *map) {
      if (!is_valid_provider_id(id)) return std::nullopt;
      std::optional<ProviderConfig> config = decode_provider_config(std::move(config_json));
      // One bad provider entry invalidates the whole settings record; it is not dropped on its
      // own.
      if (!config) return std::nullopt;
      // Assigns the whole config, so nothing of an earlier entry with the same id is merged in.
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

// All three members are required, unlike those of a provider config, but an empty string satisfies
// the requirement.
std::optional<Category> decode_category(JsonValue v) {
  MemberReader r(v);
  Category c;
  r.string("id", c.id, true);
  r.string("label", c.label, true);
  r.string("prompt", c.prompt, true);
  return finish(r, std::move(c));
}

std::optional<Phrase> decode_phrase(JsonValue v) {
  MemberReader r(v);
  Phrase p;
  r.string("id", p.id, true);
  r.string("text", p.text, true);
  r.boolean("enabled", p.enabled);
  r.string("position", p.position);
  return finish(r, std::move(p));
}

// Only the id and the creation time are required. An entry without "sent_text", for instance,
// decodes with that text empty, which the legacy import relies on to fill it in.
std::optional<HistoryEntry> decode_history_entry(JsonValue v) {
  MemberReader r(v);
  HistoryEntry e;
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

// Has no matching encoder, as this record is only read. An absent key or timeout stays at its
// default, empty or 0.
std::optional<LegacySettings> decode_legacy_settings(JsonValue v) {
  MemberReader r(v);
  LegacySettings s;
  r.string("gemini_api_key", s.gemini_api_key);
  r.unsigned64("gemini_timeout_secs", s.gemini_timeout_secs);
  return finish(r, std::move(s));
}

std::optional<Draft> decode_draft(JsonValue v) {
  MemberReader r(v);
  Draft d;
  r.string("input_text", d.input_text);
  r.string("output_text", d.output_text);
  r.string("category", d.category);
  r.string("provider", d.provider);
  return finish(r, std::move(d));
}

JsonValue encode(ProviderConfig c) {
  return make_object(JsonMember{"enabled", c.enabled}, JsonMember{"api_key", std::move(c.api_key)},
                     JsonMember{"model", std::move(c.model)},
                     JsonMember{"base_url", std::move(c.base_url)},
                     JsonMember{"api_version", std::move(c.api_version)});
}

JsonValue encode(Settings s) {
  JsonObject providers;
  // The id is copied because map keys are const, while the config can be moved. Iterating the map
  // writes the providers sorted by id, whatever order they were read in.
  for (auto& [id, config] : s.providers) providers.emplace_back(id, encode(std::move(config)));
  return make_object(JsonMember{"providers", std::move(providers)},
                     JsonMember{"active_provider", std::move(s.active_provider)},
                     JsonMember{"timeout_secs", JsonUnsigned{s.timeout_secs}},
                     JsonMember{"strict_markdown", s.strict_markdown},
                     JsonMember{"copy_context_enabled", s.copy_context_enabled},
                     JsonMember{"copy_context_text", std::move(s.copy_context_text)},
                     JsonMember{"last_category", std::move(s.last_category)},
                     JsonMember{"imported_legacy", s.imported_legacy});
}

JsonValue encode(Category c) {
  return make_object(JsonMember{"id", std::move(c.id)}, JsonMember{"label", std::move(c.label)},
                     JsonMember{"prompt", std::move(c.prompt)});
}

JsonValue encode(Phrase p) {
  return make_object(JsonMember{"id", std::move(p.id)}, JsonMember{"text", std::move(p.text)},
                     JsonMember{"enabled", p.enabled},
                     JsonMember{"position", std::move(p.position)});
}

JsonValue encode(HistoryEntry e) {
  return make_object(
      JsonMember{"id", std::move(e.id)}, JsonMember{"created_at", std::move(e.created_at)},
      JsonMember{"category", std::move(e.category)}, JsonMember{"provider", std::move(e.provider)},
      JsonMember{"model", std::move(e.model)}, JsonMember{"input_text", std::move(e.input_text)},
      JsonMember{"sent_text", std::move(e.sent_text)},
      JsonMember{"output_markdown", std::move(e.output_markdown)},
      JsonMember{"title", std::move(e.title)});
}

JsonValue encode(Draft d) {
  return make_object(JsonMember{"input_text", std::move(d.input_text)},
                     JsonMember{"output_text", std::move(d.output_text)},
                     JsonMember{"category", std::move(d.category)},
                     JsonMember{"provider", std::move(d.provider)});
}

}  // namespace norvex
