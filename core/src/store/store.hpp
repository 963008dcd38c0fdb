// The state shared by every command for the life of the process.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/request_registry.hpp"
#include "store/store_lock.hpp"

namespace norvex {

struct AppState {
  explicit AppState(std::filesystem::path dir)
      : data_dir(std::move(dir)), store_lock(data_dir / kStoreLockFile) {}
  const std::filesystem::path data_dir;  // absolute, never changes
  StoreLock store_lock;  // serialises every read and write of the data files, across processes too
  RequestRegistry requests;  // has its own lock
  // The provider ids whose key the page was last given, by load_settings or a save's reply: only
  // these can come back empty because the user emptied them (settings.hpp). Guarded by store_lock.
  std::set<std::string> keys_given;
};

// The per-user application data folder joined with the application identifier, created with its
// parents (a failure to create is ignored: the first write reports it). The folder itself is made
// 0700, and an existing one of ours that others may enter is narrowed to its owner's bits; the
// parents get the usual 0777 less the file-creation mask. Nothing when no per-user folder can be
// determined.
std::optional<std::filesystem::path> prepare_data_dir();

}  // namespace norvex
