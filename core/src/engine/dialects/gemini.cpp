// Google's Gemini API (generateContent, streamed as server-sent events).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/dialects/dialect.hpp"
#include "engine/json_lookup.hpp"
#include "json/json_value.hpp"

namespace norvex {

namespace {

using nlohmann::json;
using Node = JsonTape::Node;

JsonValue text_parts(const std::string& text) {
  return JsonObject{{"parts", JsonArray{JsonObject{{"text", JsonValue(text)}}}}};
}

// Keys in ascending byte order, as the service has always received them.
std::string gemini_body(const ChatRequestParts& parts) {
  JsonValue contents = text_parts(parts.user_text);
  contents.as_object()->emplace_back("role", "user");
  return write_json_compact(JsonObject{
      {"contents", JsonArray{std::move(contents)}},
      {"system_instruction", text_parts(parts.system_prompt)},
  });
}

bool offers_generate_content(const json& model) {
  const json* methods = json_find(model, {"supportedGenerationMethods"});
  if (methods == nullptr || !methods->is_array()) return true;
  return std::any_of(methods->begin(), methods->end(), [](const json& m) {
    return m.is_string() && m.get_ref<const std::string&>() == "generateContent";
  });
}

class GeminiDialect : public Dialect {
 public:
  std::string_view name() const override { return "gemini"; }

  std::vector<HttpHeader> auth_headers(std::string_view key) const override {
    return {{"x-goog-api-key", std::string(key)}};
  }

  HttpRequest chat_request(const ChatRequestParts& parts) const override {
    HttpRequest request;
    request.headers = auth_headers(parts.key);
    request.url =
        parts.endpoint + "/v1beta/models/" + parts.model + ":streamGenerateContent?alt=sse";
    request.json_body = gemini_body(parts);
    return request;
  }

  void extract_event(const JsonTape& doc, Extraction& out) const override {
    const Node root = doc.root();
    if (auto message = event_string(doc, doc.find(root, {"error", "message"}))) {
      out.error = std::move(message);
      return;
    }
    if (auto reason = event_string(doc, doc.find(root, {"promptFeedback", "blockReason"}))) {
      out.error = "Gemini ha bloccato la richiesta (motivo: " + *reason + ").";
      return;
    }
    const Node candidate = doc.find(root, {"candidates", "0"});
    const Node parts = doc.find(candidate, {"content", "parts"});
    for (Node part = doc.first_element(parts); part != JsonTape::kNone;
         part = doc.next_element(parts, part)) {
      if (doc.is_true(doc.member(part, "thought"))) continue;
      const Node text = doc.member(part, "text");
      if (doc.is_string(text)) doc.append_string(text, out.fragment);
    }
    const Node finish = doc.member(candidate, "finishReason");
    if (doc.string_equals(finish, "MAX_TOKENS")) out.warnings.push_back(kWarnMaxLength);
    if (doc.string_equals(finish, "SAFETY") || doc.string_equals(finish, "PROHIBITED_CONTENT")) {
      out.warnings.push_back(kWarnGeminiSafety);
    }
  }

  Result<HttpRequest> listing_request(const std::string& endpoint,
                                      const std::string& key) const override {
    HttpRequest request;
    request.method = "GET";
    request.headers = auth_headers(key);
    request.url = endpoint + "/v1beta/models?pageSize=1000";
    return request;
  }

  std::vector<std::string> listed_model_ids(const json& document) const override {
    std::vector<std::string> ids;
    const json* models = json_find(document, {"models"});
    if (!document.is_object() || models == nullptr || !models->is_array()) return ids;
    for (const json& model : *models) {
      if (!offers_generate_content(model)) continue;
      const std::string* name = json_find_string(model, {"name"});
      if (name == nullptr) continue;
      std::string_view id = *name;
      while (id.starts_with("models/")) id.remove_prefix(7);
      ids.emplace_back(id);
    }
    return ids;
  }
};

}  // namespace

const Dialect& gemini_dialect() {
  static const GeminiDialect dialect;
  return dialect;
}

}  // namespace norvex
