// Where a redirect leads, and whether it stays on the origin (scheme, host, port) that the request
// was sent to. The engine follows only redirects that stay: libcurl, following on its own, would
// hand the service's key headers and the user's text to any host the service names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvex {

struct RedirectTarget {
  std::string url;     // absolute, as libcurl is to request it
  std::string origin;  // "scheme://host" and ":port" when written; never user, path or query
  bool same_origin = false;
};

// The Location value resolved against the URL that answered with it, as libcurl resolves it;
// nothing when it does not form a URL.
std::optional<RedirectTarget> resolve_redirect(std::string_view from_url,
                                               std::string_view location);

}  // namespace norvex
