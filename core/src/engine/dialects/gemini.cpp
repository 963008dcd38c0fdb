// Google's Gemini API (generateContent, streamed as server-sent events).
#include <algorithm>

#include "engine/dialects/dialect.hpp"
#include "json/json_value.hpp"

namespace norvex {

namespace {

using Node = JsonTape::Node;

// Wraps a text in the one-element list the API takes, so "hi" becomes {"parts":[{"text":"hi"}]}.
// The user text and the system prompt both go through here.
JsonValue text_parts(const std::string& text) {
  return JsonObject{{"parts", JsonArray{JsonObject{{"text", JsonValue(text)}}}}};
}

// Keys in ascending byte order, as the service has always received them.
std::string gemini_body(const ChatRequestParts& parts) {
  JsonValue contents = text_parts(parts.user_text);
  // The role is added after the parts to keep the keys ascending ("parts" before "role"). The
  // system instruction goes out without a role.
  contents.as_object()->emplace_back("role", "user");
  return write_json_compact(JsonObject{
      {"contents", JsonArray{std::move(contents)}},
      {"system_instruction", text_parts(parts.system_prompt)},
  });
}

// A model passes unless its method list rules it out: a missing list, or one that is not an array,
// counts as offering the method, while an empty array does not.
bool offers_generate_content(const JsonTape& doc, Node model) {
  const Node methods = doc.member(model, "supportedGenerationMethods");
  if (methods == JsonTape::kNone || doc.type(methods) != JsonTape::Type::Array) return true;
  for (Node m = doc.first_element(methods); m != JsonTape::kNone;
       m = doc.next_element(methods, m)) {
    if (doc.string_equals(m, "generateContent")) return true;
  }
  return false;
}

class GeminiDialect : public Dialect {
 public:
  std::string_view name() const override { return "gemini"; }

  std::vector<HttpHeader> auth_headers(std::string_view key) const override {
    return {{"x-goog-api-key", std::string(key)}};
  }

  HttpRequest chat_request(const ChatRequestParts& parts) const override {
    return HttpRequest{
        .url = parts.endpoint + "/v1beta/models/" + parts.model + ":streamGenerateContent?alt=sse",
        .headers = auth_headers(parts.key),
        .json_body = gemini_body(parts)};
  }

  void extract_event(const JsonTape& doc, Extraction& out) const override {
    const Node root = doc.root();
    // An error ends the event here, so no text or warning is taken from the same event.
    if (auto message = event_string(doc, doc.find(root, {"error", "message"}))) {
      out.error = std::move(message);
      return;
    }
    // A refused prompt is reported as an error rather than a warning, since the request itself was
    // blocked and the rest of the event is not read.
    if (auto reason = event_string(doc, doc.find(root, {"promptFeedback", "blockReason"}))) {
      out.error = "Gemini ha bloccato la richiesta (motivo: " + *reason + ").";
      return;
    }
    // One candidate is read, the first; "0" is its index in the array. When it is absent, the
    // lookups below find nothing and the event adds nothing.
    const Node candidate = doc.find(root, {"candidates", "0"});
    const Node parts = doc.find(candidate, {"content", "parts"});
    for (Node part = doc.first_element(parts); part != JsonTape::kNone;
         part = doc.next_element(parts, part)) {
      // Parts marked as thoughts are skipped so that the model's reasoning does not mix with the
      // reply text.
      if (doc.is_true(doc.member(part, "thought"))) continue;
      const Node text = doc.member(part, "text");
      if (doc.is_string(text)) doc.append_string(text, out.fragment);
    }
    // Read after the text, so an event that carries both the last piece and the finish reason
    // yields the fragment and the warning together.
    const Node finish = doc.member(candidate, "finishReason");
    if (doc.string_equals(finish, "MAX_TOKENS")) out.warnings.push_back(kWarnMaxLength);
    if (doc.string_equals(finish, "SAFETY") || doc.string_equals(finish, "PROHIBITED_CONTENT")) {
      out.warnings.push_back(kWarnGeminiSafety);
    }
  }

  Result<HttpRequest> listing_request(const std::string& endpoint,
                                      const std::string& key) const override {
    return listing_get(endpoint + "/v1beta/models?pageSize=1000", auth_headers(key));
  }

  std::vector<std::string> listed_model_ids(const JsonTape& doc) const override {
    std::vector<std::string> ids;
    const Node models = doc.member(doc.root(), "models");
    for (Node model = doc.first_element(models); model != JsonTape::kNone;
         model = doc.next_element(models, model)) {
      if (!offers_generate_content(doc, model)) continue;
      const Node name = doc.member(model, "name");
      if (!doc.is_string(name)) continue;
      const std::string name_text = doc.string_value(name);
      // The id is a view into name_text, which has to live until emplace_back copies it. The
      // prefix is 7 characters long: "models/abc" gives "abc", the form chat_request needs because
      // it puts "/v1beta/models/" before the model itself.
      std::string_view id = name_text;
      while (id.starts_with("models/")) id.remove_prefix(7);
      ids.emplace_back(id);
    }
    return ids;
  }
};

}  // namespace

const Dialect& gemini_dialect() {
  // Built on the first call and kept until the program ends, so references and pointers to it stay
  // valid.
  static const GeminiDialect dialect;
  return dialect;
}

}  // namespace norvex
