#include "store/draft.hpp"

#include <mutex>

#include "store/file_store.hpp"

namespace norvex {

Draft load_draft(AppState& state) {
  std::lock_guard lock(state.store_lock);
  StoredRead<Draft> stored = read_draft_file(state.data_dir);
  if (!stored) return Draft{};
  if (*stored) return std::move(**stored);
  // Nothing there, or a file that is not a draft: only the latter is moved, and a failure to
  // move it leaves it in place for the next start.
  (void)set_aside_if_invalid(state.data_dir, kDraftFile);
  return Draft{};
}

Status save_draft(AppState& state, Draft draft) {
  if (draft.input_text.size() > kMaxDraftTextBytes ||
      draft.output_text.size() > kMaxDraftTextBytes) {
    return fail("La bozza è troppo grande per essere conservata (più di 16 MB di testo).");
  }
  std::lock_guard lock(state.store_lock);
  return write_json_file(state.data_dir, kDraftFile, encode(std::move(draft)));
}

}  // namespace norvex
