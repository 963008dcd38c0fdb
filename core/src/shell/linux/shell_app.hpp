// The desktop app's whole lifetime: start-up, the event loop, and exit.
#pragma once

namespace norvex {

// Runs the app and returns the process's exit status. A second start while Norvex runs brings
// the running window to the front and returns 0.
int run_shell();

}  // namespace norvex
