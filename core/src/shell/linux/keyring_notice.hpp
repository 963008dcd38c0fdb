// The start-up notice shown when no Secret Service is reachable.
#pragma once

#include "shell/linux/native_services.hpp"

namespace norvex {

// Without a reachable Secret Service the stored API keys cannot be read and new ones cannot be
// kept; this shows a warning box over the window once the probe has answered.
void warn_without_secret_service(ParentWindow parent);

}  // namespace norvex
