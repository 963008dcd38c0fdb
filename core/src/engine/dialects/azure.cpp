// Azure OpenAI: the chat-completions dialect addressed by deployment, with its own key header
// and no model listing.
#include "engine/dialects/openai_chat.hpp"

namespace norvex {

namespace {

// Changes only the name, the key header, the address and the listing. Reading stream events is
// inherited, so a change to the base class's extract_event reaches this dialect too.
class AzureDialect : public OpenAiChatDialect {
 public:
  std::string_view name() const override { return "azure"; }

  std::vector<HttpHeader> auth_headers(std::string_view key) const override {
    return {{"api-key", std::string(key)}};
  }

  HttpRequest chat_request(const ChatRequestParts& parts) const override {
    // The model goes into the path as the deployment name: model "m" with version "v" ends in
    // /openai/deployments/m/chat/completions?api-version=v. The endpoint has no trailing slash, so
    // none is doubled.
    return HttpRequest{.url = parts.endpoint + "/openai/deployments/" + parts.model +
                              "/chat/completions?api-version=" + parts.api_version,
                       .headers = auth_headers(parts.key),
                       .json_body = chat_body(parts)};
  }

  // Fails without building a request, whatever the endpoint and key; the sentence tells the user
  // to type the deployment name.
  Result<HttpRequest> listing_request(const std::string&, const std::string&) const override {
    return fail(
        "Su Azure il \"modello\" è il nome del deployment creato nel portale Azure: inseriscilo a "
        "mano.");
  }
};

}  // namespace

const Dialect& azure_dialect() {
  static const AzureDialect dialect;
  return dialect;
}

}  // namespace norvex
