// The history of formatting runs: one list, oldest first, appended to and written whole to a new
// file at every change. The store gives each new entry its identifier and time stamp; everything
// else comes from the page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "json/json_value.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace norvex {

// The 36-character text form of a version 4 UUID made from these 16 random bytes (the version
// and variant bits are set here).
std::string format_uuid_v4(std::array<unsigned char, 16> bytes);
// A fresh identifier from the operating system's secure random source.
Result<std::string> new_entry_id();

// RFC 3339 in UTC with "+00:00"; the fraction has 3, 6 or 9 digits, the fewest that hold the
// nanoseconds exactly, and is left out at a whole second.
std::string format_created_at(std::int64_t unix_secs, std::uint32_t nanos);
std::string created_at_now();

// How a client takes the replies of the history commands.
enum class HistoryReplies {
  // The whole history, the JSON array that was read or written (norvex-bridge's replies).
  WholeList,
  // For a client that keeps the list it was last given (the window's page), tagged with a version
  // number this process gives each history it writes or reads as valid:
  //   {"version": V, "history": [...]}  the whole list, at V (null: no version to build on, so
  //                                     the next change is answered with the whole list again)
  //   {"base": B, "version": V, "count": N, "added": {...}}  the list at B with this entry added
  //                                                         at the end
  //   {"base": B, "version": V, "count": N, "removed": "id"} the list at B without any entry of
  //                                                         this id
  // N is the length of the list at V. A change is answered only when the file changed was the
  // version B (the short way below), so it is never built from a list the client was not given.
  Versioned,
};

// The commands: each takes the store lock from its read to its write. They answer the history
// that was read or written, as `replies` asks. While history.json is the version this process
// last wrote, or last loaded as a valid history in the store's layout, a save or delete neither
// parses it nor encodes the entries it keeps: it copies their bytes from the old file as they are
// around the one change (history_text.hpp, write_data_file_from); the whole list in reply is
// those bytes made compact, a versioned reply the change alone, for which they are never read. Any
// other file (none yet in this process, or one changed since by another writer or by hand) is read,
// checked and encoded whole, once for both the file and the reply, which is then the whole list in
// either form.
JsonValue load_history(AppState& state, HistoryReplies replies = HistoryReplies::WholeList);
// entry.id and entry.created_at are made here; the other members are stored as given.
Result<JsonValue> save_history_entry(AppState& state, HistoryEntry entry,
                                     HistoryReplies replies = HistoryReplies::WholeList);
// Removes every entry with exactly this id; the file is rewritten also when none matched.
Result<JsonValue> delete_history_entry(AppState& state, const std::string& id,
                                       HistoryReplies replies = HistoryReplies::WholeList);
Result<JsonValue> clear_history(AppState& state,
                                HistoryReplies replies = HistoryReplies::WholeList);

}  // namespace norvex
