#include "engine/redirect_target.hpp"

#include <curl/curl.h>

#include <memory>

namespace norvex {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Any scheme is parsed, so that a redirect to another protocol is named, not misread.
constexpr unsigned int kParse = CURLU_NON_SUPPORT_SCHEME;

std::string part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out = text;
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct Origin {
  std::string scheme, host, port;  // port filled in with the scheme's default
  bool operator==(const Origin&) const = default;
};

Origin origin_of(CURLU* url) {
  return {lower(part(url, CURLUPART_SCHEME)), lower(part(url, CURLUPART_HOST)),
          part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

}  // namespace

std::optional<RedirectTarget> resolve_redirect(std::string_view from_url,
                                               std::string_view location) {
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(from_url).c_str(), kParse) != CURLUE_OK) {
    return std::nullopt;
  }
  Origin from = origin_of(url.get());
  // The flags libcurl itself resolves a Location with.
  constexpr unsigned int kLocation = kParse | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), kLocation) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  RedirectTarget target;
  target.url = part(url.get(), CURLUPART_URL);
  if (target.url.empty()) return std::nullopt;
  target.origin = part(url.get(), CURLUPART_SCHEME) + "://" + part(url.get(), CURLUPART_HOST);
  std::string port = part(url.get(), CURLUPART_PORT);
  if (!port.empty()) target.origin += ":" + port;
  target.same_origin = origin_of(url.get()) == from;
  return target;
}

}  // namespace norvex
