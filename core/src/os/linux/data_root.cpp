/*
 * Finds the per-user data root, taking the first absolute path among XDG_DATA_HOME, HOME and the
 * password database entry. It only builds the path and creates nothing.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "os/credential_store.hpp"

namespace norvex {

std::optional<std::filesystem::path> user_data_root() {
  // An XDG base directory must be absolute to count.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  const char* home = std::getenv("HOME");
  // An empty HOME also falls through, since its first character is the terminator.
  if (home == nullptr || home[0] != '/') {
    const struct passwd* pw = ::getpwuid(::getuid());
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/') return std::nullopt;
    home = pw->pw_dir;
  }
  return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace norvex
