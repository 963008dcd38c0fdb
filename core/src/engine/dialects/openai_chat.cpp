/*
 * Builds streaming chat-completions requests with a bearer key, takes text, errors and warnings
 * out of each streamed event, and reads model ids from a listing reply. The request side goes from
 * auth_headers and chat_body into chat_request or listing_request; the reply side adds to an
 * Extraction that the caller owns. One shared object serves every caller and its methods are
 * const, so a call leaves nothing behind for the next. event_string and data_list_ids are free
 * functions, usable by other dialects as well.
 */
#include "engine/dialects/openai_chat.hpp"

#include "json/json_value.hpp"

namespace norvex {

namespace {

using Node = JsonTape::Node;

JsonValue message(std::string_view role, const std::string& content) {
  return JsonObject{{"content", JsonValue(content)}, {"role", JsonValue(role)}};
}

}  // namespace

// Anything but a string, a missing node included, gives nullopt. An empty string still gives a
// value, so an event whose error message is "" counts as an error for callers that test the
// optional.
std::optional<std::string> event_string(const JsonTape& doc, JsonTape::Node node) {
  if (!doc.is_string(node)) return std::nullopt;
  std::string out;
  doc.append_string(node, out);
  return out;
}

const Dialect& openai_chat_dialect() {
  static const OpenAiChatDialect dialect;
  return dialect;
}

std::vector<HttpHeader> OpenAiChatDialect::auth_headers(std::string_view key) const {
  // Without a key the header is left out altogether, rather than sent as "Bearer " with nothing
  // after it.
  if (key.empty()) return {};
  return {{"Authorization", "Bearer " + std::string(key)}};
}

// Keys in ascending byte order, as the services have always received them.
std::string OpenAiChatDialect::chat_body(const ChatRequestParts& parts) {
  return write_json_compact(JsonObject{
      {"messages",
       JsonArray{message("system", parts.system_prompt), message("user", parts.user_text)}},
      {"model", JsonValue(parts.model)},
      {"stream", JsonValue(true)},
  });
}

HttpRequest OpenAiChatDialect::chat_request(const ChatRequestParts& parts) const {
  HttpRequest request;
  request.headers = auth_headers(parts.key);
  request.url = parts.endpoint + "/chat/completions";
  // Many services share this dialect, so an extra header for one of them has to be chosen by
  // service id.
  if (parts.service_id == "openrouter") request.headers.push_back({"X-Title", "Norvex"});
  request.json_body = chat_body(parts);
  return request;
}

void OpenAiChatDialect::extract_event(const JsonTape& doc, Extraction& out) const {
  const Node root = doc.root();
  if (auto message = event_string(doc, doc.find(root, {"error", "message"}))) {
    out.error = std::move(message);
    return;
  }
  const Node choices = doc.member(root, "choices");
  // The texts of all choices go into the same fragment, in their order. An event without choices
  // leaves it as it was.
  for (Node choice = doc.first_element(choices); choice != JsonTape::kNone;
       choice = doc.next_element(choices, choice)) {
    const Node content = doc.find(choice, {"delta", "content"});
    // A delta may come without content or with null, for instance when it carries just the role;
    // both are passed over.
    if (doc.is_string(content)) doc.append_string(content, out.fragment);
    const Node reason = doc.member(choice, "finish_reason");
    if (doc.string_equals(reason, "length")) out.warnings.push_back(kWarnModelLength);
    if (doc.string_equals(reason, "content_filter")) out.warnings.push_back(kWarnContentFilter);
  }
}

Result<HttpRequest> OpenAiChatDialect::listing_request(const std::string& endpoint,
                                                       const std::string& key) const {
  return listing_get(endpoint + "/models", auth_headers(key));
}

std::vector<std::string> OpenAiChatDialect::listed_model_ids(const JsonTape& document) const {
  return data_list_ids(document);
}

std::vector<std::string> data_list_ids(const JsonTape& document) {
  std::vector<std::string> ids;
  // Lookups on what is not an object or an array find nothing, so a reply of another shape
  // gives no ids.
  Node list = document.member(document.root(), "data");
  // The second key is tried when the first is absent, not when it has the wrong type:
  // {"data":7,"models":[...]} gives no ids.
  if (list == JsonTape::kNone) list = document.member(document.root(), "models");
  for (Node model = document.first_element(list); model != JsonTape::kNone;
       model = document.next_element(list, model)) {
    Node id = document.member(model, "id");
    // The same rule holds for each entry: {"name":"a"} gives "a", but {"id":7,"name":"a"} is
    // skipped because the id exists and is not a string.
    if (id == JsonTape::kNone) id = document.member(model, "name");
    if (document.is_string(id)) ids.push_back(document.string_value(id));
  }
  return ids;
}

}  // namespace norvex
