// Which addresses the page may open in the system browser: every https address, and http only
// on the loopback host (localhost, 127.0.0.1, [::1]) with any port. Everything else — mailto,
// tel, file, remote http — is refused.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace norvex {

// success, or the Italian sentence the page's call fails with.
Status check_openable_url(std::string_view url);

}  // namespace norvex
