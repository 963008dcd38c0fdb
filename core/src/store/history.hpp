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

// The commands: each takes the store lock from its read to its write. They answer the whole
// history as the JSON array that was read or written. While history.json is the version this
// process last wrote, or last loaded as a valid history in the store's layout, a save or delete
// neither parses it nor encodes the entries it keeps: it writes their bytes as they are around
// the one change (history_text.hpp), and the reply is those bytes made compact. Any other file
// (none yet in this process, or one changed since by another writer or by hand) is read, checked
// and encoded whole, once for both the file and the reply.
JsonValue load_history(AppState& state);
// entry.id and entry.created_at are made here; the other members are stored as given.
Result<JsonValue> save_history_entry(AppState& state, HistoryEntry entry);
// Removes every entry with exactly this id; the file is rewritten also when none matched.
Result<JsonValue> delete_history_entry(AppState& state, const std::string& id);
Result<JsonValue> clear_history(AppState& state);

}  // namespace norvex
