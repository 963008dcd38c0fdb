// What the engine must know to speak one wire dialect: its authentication headers, the streaming
// request of a formatting job, the text of each stream event, and how its models are listed.
// Each dialect is one file in this folder; dialects.cpp lists them by the name the catalog uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "engine/http_request.hpp"
#include "engine/stream_events.hpp"
#include "json/json_tape.hpp"

namespace norvex {

// The settled pieces of one formatting job (configuration already checked and trimmed).
struct ChatRequestParts {
  std::string_view service_id;
  std::string endpoint;  // without a trailing "/"
  std::string key;
  std::string model;
  std::string api_version;
  std::string system_prompt;  // valid UTF-8
  std::string user_text;      // valid UTF-8
};

class Dialect {
 public:
  virtual ~Dialect() = default;

  // How the catalog names it: "openai", "anthropic", "gemini", "azure".
  virtual std::string_view name() const = 0;

  virtual std::vector<HttpHeader> auth_headers(std::string_view key) const = 0;

  // URL, headers (the authentication ones first) and compact JSON body of the streaming request.
  virtual HttpRequest chat_request(const ChatRequestParts& parts) const = 0;

  // Reads the root of one parsed stream event into out, which the caller has cleared.
  virtual void extract_event(const JsonTape& event, Extraction& out) const = 0;

  // The GET that lists the service's models, or the sentence saying they must be typed by hand.
  virtual Result<HttpRequest> listing_request(const std::string& endpoint,
                                              const std::string& key) const = 0;

  // The model ids a successful listing reply names, in the order found (possibly empty).
  virtual std::vector<std::string> listed_model_ids(const JsonTape& document) const = 0;
};

// Helpers more than one dialect reads with.

// The text of a string node, or nothing when the node is absent or not a string.
std::optional<std::string> event_string(const JsonTape& doc, JsonTape::Node node);

// The GET of a model listing: no body.
inline HttpRequest listing_get(std::string url, std::vector<HttpHeader> headers) {
  HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

// The ids of a listing reply shaped {"data": [...]} or {"models": [...]}, each model's "id" or
// else its "name".
std::vector<std::string> data_list_ids(const JsonTape& document);

}  // namespace norvex
