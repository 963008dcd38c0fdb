// The text of history.json in the one layout the store writes it (write_json_pretty of the array),
// taken apart and put together by entries: a change keeps the entries it does not touch as the
// bytes they already are and encodes only the new ones, and the result is, byte for byte, what
// encoding the whole list again would give.
//
// The layout: "[]" when empty; otherwise "[\n", the entries joined by ",\n", then "\n]", each entry
// "  {\n    \"id\": ...,\n    ...\n  }". A raw line break is always layout, never part of a string
// (strings carry theirs as the escape \n), so the text can be walked line by line.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

namespace norvex {

// One entry of a history text: its id as written (a JSON string, quotes included) and its bytes,
// [begin, end), from the opening "  {" to the closing "}".
struct StoredEntry {
  std::string id_json;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const StoredEntry&) const = default;
};

// Where each entry lies in a text written in the layout above, each entry holding the members the
// store writes, one a line and in its order; nothing when the text does not follow it. Keeping the
// bytes of such entries gives what encoding them again would, up to how a string is escaped
// (which reads back the same); text from another writer may hold a member less or more.
std::optional<std::vector<StoredEntry>> entries_of_history_text(std::string_view text);

// The entry's text as it stands in the array, and its id as written.
std::string history_entry_text(HistoryEntry entry);
std::string history_id_json(std::string_view id);

// A new history text: entries of an old text (which must follow the layout) and new entries, in
// the order given.
class HistoryTextBuilder {
 public:
  explicit HistoryTextBuilder(std::string_view old_text) : old_(old_text) {}

  void keep(const StoredEntry& old_entry);
  void add(std::string id_json, std::string entry_text);

  // Written one after the other, these make the text. They point into the old text and into this
  // builder, so both must outlive them.
  std::vector<std::string_view> pieces() const;
  // Where each entry lies in that text.
  const std::vector<StoredEntry>& entries() const { return entries_; }
  // The same array in compact form, as write_json_compact gives it.
  std::string compact() const;

 private:
  std::string_view old_;
  std::deque<std::string> added_;  // a deque: growing it never moves the texts runs_ point into
  // Runs of consecutive entries, each whole entries joined by ",\n": neighbours in the old text
  // are kept as one run, so a history with one change is written in a few large pieces.
  std::vector<std::string_view> runs_;
  bool last_run_old_ = false;  // the last run holds entries of the old text
  std::vector<StoredEntry> entries_;
};

}  // namespace norvex
