/*
 * Resolves a redirect's Location against the URL it came from and tells whether the result stays
 * on the same origin. One libcurl URL handle does both steps: it is loaded with the old URL, its
 * origin is noted, and then the Location is applied on top. Nothing is returned when libcurl is
 * unavailable or either address cannot be parsed.
 */
#include "engine/redirect_target.hpp"

#include "engine/curl_library.hpp"

namespace norvex {

namespace {

// Any scheme is parsed, so that a redirect to another protocol is named, not misread.
constexpr unsigned int kParse = CURLU_NON_SUPPORT_SCHEME;

// A URL parsed by libcurl, and its parts.
class Url {
 public:
  // The handle can be null; set() then answers false, and part() is called only after a set() that
  // succeeded.
  explicit Url(const CurlLibrary& curl) : curl_(curl), handle_(curl.url()) {}
  ~Url() {
    if (handle_ != nullptr) curl_.url_cleanup(handle_);
  }
  Url(const Url&) = delete;
  Url& operator=(const Url&) = delete;

  bool set(std::string_view text, unsigned int flags) {
    return handle_ != nullptr &&
           curl_.url_set(handle_, CURLUPART_URL, std::string(text).c_str(), flags) == CURLUE_OK;
  }

  std::string part(CURLUPart which, unsigned int flags = 0) const {
    char* text = nullptr;
    if (curl_.url_get(handle_, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out = text;
    // The text was allocated by libcurl and must go back through its own free once copied.
    curl_.free(text);
    return out;
  }

 private:
  const CurlLibrary& curl_;
  CURLU* handle_;
};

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

// An https URL without a port and one with ":443" both give port 443 and so compare equal.
Origin origin_of(const Url& url) {
  return {lower(url.part(CURLUPART_SCHEME)), lower(url.part(CURLUPART_HOST)),
          url.part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

}  // namespace

std::optional<RedirectTarget> resolve_redirect(std::string_view from_url,
                                               std::string_view location) {
  Result<const CurlLibrary*> curl = curl_library();
  if (!curl) return std::nullopt;
  Url url(**curl);
  if (!url.set(from_url, kParse)) return std::nullopt;
  // This must be taken now, since the next set() overwrites the handle's URL.
  Origin from = origin_of(url);
  // The flags libcurl itself resolves a Location with.
  constexpr unsigned int kLocation = kParse | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  // On a handle that already holds a URL, a relative reference is resolved against it: "/v2" keeps
  // scheme, host and port.
  if (!url.set(location, kLocation)) return std::nullopt;
  RedirectTarget target;
  target.url = url.part(CURLUPART_URL);
  if (target.url.empty()) return std::nullopt;
  target.origin = url.part(CURLUPART_SCHEME) + "://" + url.part(CURLUPART_HOST);
  // Without the default-port flag this is empty unless the URL names a port.
  std::string port = url.part(CURLUPART_PORT);
  if (!port.empty()) target.origin += ":" + port;
  target.same_origin = origin_of(url) == from;
  return target;
}

}  // namespace norvex
