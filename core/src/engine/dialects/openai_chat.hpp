// The OpenAI chat-completions dialect, which most services speak (OpenAI-compatible).
#pragma once

#include "engine/dialects/dialect.hpp"

namespace norvex {

class OpenAiChatDialect : public Dialect {
 public:
  std::string_view name() const override { return "openai"; }
  std::vector<HttpHeader> auth_headers(std::string_view key) const override;
  HttpRequest chat_request(const ChatRequestParts& parts) const override;
  void extract_event(const JsonTape& event, Extraction& out) const override;
  Result<HttpRequest> listing_request(const std::string& endpoint,
                                      const std::string& key) const override;
  std::vector<std::string> listed_model_ids(const JsonTape& document) const override;

 protected:
  // The compact body both OpenAI and Azure send.
  static std::string chat_body(const ChatRequestParts& parts);
};

}  // namespace norvex
