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
  std::string_view bytes = old_.substr(old_entry.begin, old_entry.end - old_entry.begin);
  std::size_t begin = entries_.empty() ? kOpen.size() : entries_.back().end + kBetween.size();
  entries_.push_back({old_entry.id_json, begin, begin + bytes.size()});
  // The entry right after the last one kept: the old text already has the ",\n" between them.
  if (last_run_old_ &&
      runs_.back().data() + runs_.back().size() + kBetween.size() == bytes.data()) {
    runs_.back() =
        std::string_view(runs_.back().data(), runs_.back().size() + kBetween.size() + bytes.size());
    return;
  }
  runs_.push_back(bytes);
  last_run_old_ = true;
}

void HistoryTextBuilder::add(std::string id_json, std::string entry_text) {
  std::size_t begin = entries_.empty() ? kOpen.size() : entries_.back().end + kBetween.size();
  entries_.push_back({std::move(id_json), begin, begin + entry_text.size()});
  added_.push_back(std::move(entry_text));
  runs_.push_back(added_.back());
  last_run_old_ = false;
}

std::vector<std::string_view> HistoryTextBuilder::pieces() const {
  if (runs_.empty()) return {"[]"};
  std::vector<std::string_view> out{kOpen};
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (i > 0) out.push_back(kBetween);
    out.push_back(runs_[i]);
  }
  out.push_back(kClose);
  return out;
}

std::string HistoryTextBuilder::compact() const {
  std::string out;
  std::size_t bytes = 2;
  for (std::string_view run : runs_) bytes += run.size() + 1;
  reserve_large(out, bytes);
  out += '[';
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (i > 0) out += ',';
    append_compact_lines(out, runs_[i]);
  }
  out += ']';
  return out;
}

}  // namespace norvex
