// The main window's draft: the text to reorganise, the Markdown reply and the two choices, written
// by the page a short while after each change so they survive a closed window or a killed process.
// Its own file, never part of the history: a draft is not a run and is never listed.
#pragma once

#include <cstddef>

#include "base/result.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace norvex {

// Far above any real text (the engine ends a reply at 16 MB); a draft beyond it is refused rather
// than written again and again a second after every keystroke.
inline constexpr std::size_t kMaxDraftTextBytes = std::size_t{16} << 20;

// The stored draft, or an empty one when there is none. A draft file that is not a valid draft
// is moved aside as "draft.json.invalid-<UTC time>" and the window starts empty: nothing the user
// wrote is destroyed, and a damaged file is not met again at every start. A file that cannot be
// read loads as empty too, and stays.
Draft load_draft(AppState& state);
// Replaces the stored draft; refuses one whose texts pass kMaxDraftTextBytes. The answer carries
// nothing back: the page already holds what it sent, and it sends it every few seconds.
Status save_draft(AppState& state, Draft draft);

}  // namespace norvex
