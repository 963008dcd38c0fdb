#include "store/history_text.hpp"

#include <algorithm>

#include "json/json_value.hpp"
#include "os/memory.hpp"

namespace norvex {

namespace {

constexpr std::string_view kOpen = "[\n";
constexpr std::string_view kClose = "\n]";
constexpr std::string_view kBetween = ",\n";
constexpr std::string_view kEntryOpen = "  {\n";
constexpr std::string_view kIdMember = "    \"id\": ";

// The line that starts at pos (without its line break), and where the next one starts.
std::string_view line_at(std::string_view text, std::size_t pos, std::size_t& next) {
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  next = end + 1;
  return text.substr(pos, end - pos);
}

// The id as written in the entry's first member line, or nothing when the line is not one.
std::optional<std::string_view> id_of_line(std::string_view line) {
  if (!line.starts_with(kIdMember)) return std::nullopt;
  line.remove_prefix(kIdMember.size());
  if (line.ends_with(',')) line.remove_suffix(1);
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  return line;
}

// Appends the lines of whole entries (one or more, joined by ",\n") without their layout: no line
// breaks, no indentation, no blank after a key's colon.
void append_compact_lines(std::string& out, std::string_view run) {
  std::size_t pos = 0;
  while (pos < run.size()) {
    std::size_t next = 0;
    std::string_view line = line_at(run, pos, next);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    // A member line, "key": value. The keys of a history entry hold no quotation mark.
    std::size_t key_end = line.starts_with('"') ? line.find('"', 1) : std::string_view::npos;
    if (key_end != std::string_view::npos && line.substr(key_end + 1, 2) == ": ") {
      out.append(line.substr(0, key_end + 2));
      out.append(line.substr(key_end + 3));
    } else {
      out.append(line);
    }
    pos = next;
  }
}

// The start of each member line of an entry as the store writes it, up to the value: the key,
// its indentation and ": ". The first is the id's.
std::vector<std::string> written_member_starts() {
  std::vector<std::string> starts;
  const std::string text = history_entry_text(HistoryEntry{});
  std::size_t pos = kEntryOpen.size();
  while (pos < text.size()) {
    std::size_t next = 0;
    std::string_view line = line_at(text, pos, next);
    std::size_t colon = line.find("\": ");
    if (colon != std::string_view::npos) starts.emplace_back(line.substr(0, colon + 3));
    pos = next;
  }
  return starts;
}

// The entry that starts at pos when it holds the members the store writes, one a line and in its
// order, and where the text goes on after its closing "}"; nothing otherwise. One pass over its
// bytes: a history is tens of megabytes, and this runs on the first change after a load.
std::optional<StoredEntry> written_entry_at(std::string_view text, std::size_t pos,
                                            std::size_t& after) {
  static const std::vector<std::string> kMemberStarts = written_member_starts();
  if (pos > text.size() || text.substr(pos, kEntryOpen.size()) != kEntryOpen) return std::nullopt;
  StoredEntry entry;
  entry.begin = pos;
  pos += kEntryOpen.size();
  for (const std::string& start : kMemberStarts) {
    if (text.substr(pos, start.size()) != start) return std::nullopt;
    std::size_t line_end = text.find('\n', pos + start.size());
    if (line_end == std::string_view::npos) return std::nullopt;
    if (&start == &kMemberStarts.front()) {
      std::optional<std::string_view> id = id_of_line(text.substr(pos, line_end - pos));
      if (!id) return std::nullopt;
      entry.id_json = std::string(*id);
    }
    pos = line_end + 1;
  }
  constexpr std::string_view kEntryClose = "  }";
  if (text.substr(pos, kEntryClose.size()) != kEntryClose) return std::nullopt;
  entry.end = pos + kEntryClose.size();
  after = entry.end;
  return entry;
}

}  // namespace

std::optional<std::vector<StoredEntry>> entries_of_history_text(std::string_view text) {
  std::vector<StoredEntry> entries;
  if (text == "[]") return entries;
  if (!text.starts_with(kOpen) || !text.ends_with(kClose)) return std::nullopt;
  const std::size_t body_end = text.size() - kClose.size();
  std::size_t pos = kOpen.size();
  while (true) {
    std::size_t after = 0;
    std::optional<StoredEntry> entry = written_entry_at(text.substr(0, body_end), pos, after);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
    if (after == body_end) return entries;
    if (text.substr(after, kBetween.size()) != kBetween) return std::nullopt;
    pos = after + kBetween.size();
  }
}

std::string history_entry_text(HistoryEntry entry) {
  // The entry inside a one-element array sits where it would in any history: one level deep.
  JsonArray one;
  one.push_back(encode(std::move(entry)));
  std::string text = write_json_pretty(JsonValue(std::move(one)));
  return text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
}

std::string history_id_json(std::string_view id) {
  std::string out;
  append_json_string(out, id);
  return out;
}

void HistoryTextBuilder::keep(const StoredEntry& old_entry) {
  const std::size_t length = old_entry.end - old_entry.begin;
  std::size_t begin = entries_.empty() ? kOpen.size() : entries_.back().end + kBetween.size();
  entries_.push_back({old_entry.id_json, begin, begin + length});
  // The entry right after the last one kept: the old text already has the ",\n" between them.
  if (!runs_.empty() && runs_.back().added == nullptr &&
      runs_.back().offset + runs_.back().length + kBetween.size() == old_entry.begin) {
    runs_.back().length += kBetween.size() + length;
    return;
  }
  runs_.push_back({old_entry.begin, length, nullptr});
}

void HistoryTextBuilder::add(std::string id_json, std::string entry_text) {
  std::size_t begin = entries_.empty() ? kOpen.size() : entries_.back().end + kBetween.size();
  entries_.push_back({std::move(id_json), begin, begin + entry_text.size()});
  added_.push_back(std::move(entry_text));
  runs_.push_back({0, added_.back().size(), &added_.back()});
}

std::vector<DataPiece> HistoryTextBuilder::pieces() const {
  if (runs_.empty()) return {std::string_view("[]")};
  std::vector<DataPiece> out{kOpen};
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (i > 0) out.emplace_back(kBetween);
    if (runs_[i].added != nullptr) {
      out.emplace_back(std::string_view(*runs_[i].added));
    } else {
      out.emplace_back(DataRun{runs_[i].offset, runs_[i].length});
    }
  }
  out.emplace_back(kClose);
  return out;
}

std::optional<std::string> HistoryTextBuilder::compact(const OldTextReader& read,
                                                       std::size_t chunk) const {
  std::string out;
  std::size_t bytes = 2;
  for (const Run& run : runs_) bytes += run.length + 1;
  reserve_large(out, bytes);
  out += '[';
  std::string buffer;
  std::string carry;  // a line cut by the end of a chunk, until its line break comes
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (i > 0) out += ',';
    const Run& run = runs_[i];
    if (run.added != nullptr) {
      append_compact_lines(out, *run.added);
      continue;
    }
    // Lines are made compact one by one, so the text may be cut after any line break.
    for (std::uint64_t pos = run.offset, end = run.offset + run.length; pos < end;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, end - pos));
      if (!read(pos, n, buffer)) return std::nullopt;
      pos += n;
      std::string_view text = buffer;
      if (!carry.empty()) {
        const std::size_t first = text.find('\n');
        if (first == std::string_view::npos) {
          carry.append(text);
          continue;
        }
        carry.append(text.substr(0, first + 1));
        append_compact_lines(out, carry);
        carry.clear();
        text.remove_prefix(first + 1);
      }
      const std::size_t last = text.rfind('\n');
      const std::size_t whole = last == std::string_view::npos ? 0 : last + 1;
      append_compact_lines(out, text.substr(0, whole));
      carry.assign(text.substr(whole));
    }
    append_compact_lines(out, carry);
    carry.clear();
  }
  out += ']';
  return out;
}

}  // namespace norvex
