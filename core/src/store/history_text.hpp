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
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_store.hpp"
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
// the order given. The old text is not held here: its entries are runs of it, by their place in it.
class HistoryTextBuilder {
 public:
  void keep(const StoredEntry& old_entry);
  void add(std::string id_json, std::string entry_text);

  // Written one after the other, these make the text: runs of the old text, and bytes that point
  // into this builder, which must outlive them.
  std::vector<DataPiece> pieces() const;
  // Where each entry lies in that text.
  const std::vector<StoredEntry>& entries() const { return entries_; }

  // Puts bytes [offset, offset + length) of the old text in out; false when they cannot be had.
  using OldTextReader =
      std::function<bool(std::uint64_t offset, std::size_t length, std::string& out)>;
  // The same array in compact form, as write_json_compact gives it, reading the old text's runs
  // `chunk` bytes at a time (so that no copy of a long history is held for it); nothing when a
  // read fails.
  std::optional<std::string> compact(const OldTextReader& read, std::size_t chunk = 1 << 20) const;

 private:
  // Consecutive entries, whole and joined by ",\n": a run of the old text (neighbours there are
  // kept as one run, so a history with one change is written in a few large pieces), or one new
  // entry's text.
  struct Run {
    std::uint64_t offset = 0;  // in the old text
    std::size_t length = 0;
    const std::string* added = nullptr;  // a new entry's text instead
  };
  std::deque<std::string> added_;  // a deque: growing it never moves the texts runs_ point to
  std::vector<Run> runs_;
  std::vector<StoredEntry> entries_;
};

}  // namespace norvex
