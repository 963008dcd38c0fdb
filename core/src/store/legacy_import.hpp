// The one-time import from the predecessor application, Corvello, whose data folder lies beside
// ours: its history and categories when we have none yet, and its Gemini key and timeout. The
// predecessor's folder is only read. Every step is independent and silent.
#pragma once

#include <filesystem>
#include <optional>

#include "store/records.hpp"
#include "store/store.hpp"

namespace norvex {

// The predecessor's data folder: the parent of the data directory joined with its application
// identifier; nothing when the data directory has no parent.
std::optional<std::filesystem::path> predecessor_folder(const std::filesystem::path& data_dir);

// Brings over what there is into the data directory and into `settings` (which the caller then
// writes). Returns whether anything was stored. The caller holds the store lock.
bool import_from_predecessor(const AppState& state, Settings& settings);

}  // namespace norvex
