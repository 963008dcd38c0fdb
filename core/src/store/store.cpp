#include "store/store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "base/product.hpp"
#include "os/credential_store.hpp"

namespace norvex {

namespace {

// Keys aside, the folder holds the user's texts: nobody else on the machine may list or read it.
constexpr mode_t kDataDirMode = 0700;

// A folder of ours that an earlier version left open to others is closed to them. A link the user
// put in its place, or a folder owned by someone else, is left as it is.
void narrow_to_owner(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), st.st_mode & kDataDirMode);
}

}  // namespace

std::optional<std::filesystem::path> prepare_data_dir() {
  std::optional<std::filesystem::path> root = user_data_root();
  if (!root) return std::nullopt;
  std::filesystem::path dir = *root / product::kAppId;
  std::error_code ignored;
  std::filesystem::create_directories(*root, ignored);  // the first write reports a failure
  if (::mkdir(dir.c_str(), kDataDirMode) != 0) narrow_to_owner(dir);
  return dir;
}

}  // namespace norvex
