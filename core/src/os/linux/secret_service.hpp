// Whether a Secret Service answers on the session bus, asked once at start-up so the window can
// say why no stored API key shows instead of leaving the providers looking unconfigured.
#pragma once

#include <functional>

namespace norvex {

// Opens a session with the Secret Service (the bus starts an installed one that is not running)
// and calls done on the main loop: false when no service answered at all, true otherwise (a
// service that answers and refuses something later says so through the credential store).
void probe_secret_service(std::function<void(bool reachable)> done);

}  // namespace norvex
