// The two user-edited lists: categories (the instruction prompts to choose from) and standard
// phrases (texts added before or after the user's text). An empty category list on disk gives
// way to the defaults at the next load; an empty phrase list is the user's choice and stays.
#pragma once

#include <vector>

#include "base/result.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace norvex {

std::vector<Category> default_categories();
std::vector<Phrase> default_phrases();

// The commands: each takes the store lock for its whole read and write. A list file that exists
// but cannot be read loads as the defaults, which are then not written: it is never replaced, and
// saving that list fails with the file's reading sentence until it can be read again.
Result<std::vector<Category>> load_categories(AppState& state);
Result<std::vector<Category>> save_categories(AppState& state, std::vector<Category> categories);
Result<std::vector<Phrase>> load_phrases(AppState& state);
Result<std::vector<Phrase>> save_phrases(AppState& state, std::vector<Phrase> phrases);

}  // namespace norvex
