/*
 * Builds the data folder path from the user data root and the application identifier, creating
 * missing folders; without a root it returns nothing.
 */
#include "app_state.hpp"

#include <sys/stat.h>

#include <system_error>

#include "platform.hpp"
#include "product.hpp"

namespace norvex {

std::optional<std::filesystem::path> prepare_data_dir() {
  std::optional<std::filesystem::path> root = user_data_root();
  if (!root) return std::nullopt;
  std::filesystem::path dir = *root / product::kAppId;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);  // the first write reports a failure
  return dir;
}

}  // namespace norvex
