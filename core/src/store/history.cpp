#include "store/history.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "os/memory.hpp"
#include "store/file_store.hpp"
#include "store/history_text.hpp"

namespace norvex {

std::string format_uuid_v4(std::array<unsigned char, 16> bytes) {
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

Result<std::string> new_entry_id() {
  std::array<unsigned char, 16> bytes{};
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Impossibile generare l'identificatore della voce: " + os_error_text(errno));
    }
    done += static_cast<size_t>(n);
  }
  return format_uuid_v4(bytes);
}

std::string format_created_at(std::int64_t unix_secs, std::uint32_t nanos) {
  std::time_t t = static_cast<std::time_t>(unix_secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = stamp;
  char fraction[16] = "";
  if (nanos == 0) {
    // a whole second carries no fraction
  } else if (nanos % 1000000 == 0) {
    std::snprintf(fraction, sizeof fraction, ".%03u", nanos / 1000000);
  } else if (nanos % 1000 == 0) {
    std::snprintf(fraction, sizeof fraction, ".%06u", nanos / 1000);
  } else {
    std::snprintf(fraction, sizeof fraction, ".%09u", nanos);
  }
  out += fraction;
  out += "+00:00";
  return out;
}

std::string created_at_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return format_created_at(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

namespace {

// A history text this process wrote or read as valid, and where its entries lie. A text only read
// has no layout yet: the first change finds it in the bytes it reads anyway, so a load pays
// nothing for it.
struct WrittenHistory {
  FileVersion version;
  std::optional<std::vector<StoredEntry>> entries;
  // The number a versioned reply gives this version (HistoryReplies::Versioned).
  std::uint64_t tag = 0;
};

// For each history file, the layout of the version this process last wrote or read as a valid
// history: while that version is the one on disk, a change needs neither to parse the file nor to
// encode what it keeps. Only where the entries lie is remembered, never their content (the file
// is read again each time).
class WrittenHistories {
 public:
  // Each version put gets a tag no other version of this process had; put returns it.
  std::uint64_t put(const std::filesystem::path& file, WrittenHistory written) {
    std::lock_guard lock(mutex_);
    written.tag = ++last_tag_;
    known_.insert_or_assign(file.string(), std::move(written));
    return last_tag_;
  }
  // A version read as valid; the layout and tag already known of the same version are kept.
  std::uint64_t put_read(const std::filesystem::path& file, FileVersion version) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(file.string());
    if (it != known_.end() && it->second.version == version) return it->second.tag;
    known_.insert_or_assign(file.string(), WrittenHistory{version, std::nullopt, ++last_tag_});
    return last_tag_;
  }
  // Taken out: a write that fails after this leaves nothing known, and the next change reads
  // the file afresh.
  std::optional<WrittenHistory> take(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(file.string());
    if (it == known_.end()) return std::nullopt;
    WrittenHistory written = std::move(it->second);
    known_.erase(it);
    return written;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, WrittenHistory> known_;
  std::uint64_t last_tag_ = 0;
};

WrittenHistories& written_histories() {
  static WrittenHistories instance;
  return instance;
}

std::filesystem::path history_path(const AppState& state) {
  return state.data_dir / kHistoryFile;
}

// The version of the file at its name now, as the file store tells versions apart; nothing when
// there is none.
std::optional<FileVersion> version_on_disk(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileVersion{
      st.st_dev, st.st_ino, st.st_size,
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The stored history, empty when there is none; the reading sentence when the file cannot be read.
Result<std::vector<HistoryEntry>> read_history(const AppState& state) {
  keep_freed_memory_for_reuse();
  StoredRead<std::vector<HistoryEntry>> stored = read_history_file(state.data_dir);
  if (!stored) return Error{stored.error()};
  return std::move(*stored).value_or(std::vector<HistoryEntry>{});
}

// The whole list in the form the client takes it, at this tag (none: not remembered).
JsonValue whole_reply(JsonValue list, std::optional<std::uint64_t> tag, HistoryReplies replies) {
  if (replies == HistoryReplies::WholeList) return list;
  return JsonObject{{"version", tag ? JsonValue(*tag) : JsonValue(nullptr)},
                    {"history", std::move(list)}};
}

// The whole list encoded and written; the document is the reply.
Result<JsonValue> write_history(const AppState& state, std::vector<HistoryEntry> history,
                                HistoryReplies replies) {
  JsonValue document = encode_array(std::move(history));
  std::string text = write_json_pretty(document);
  std::string_view pieces[] = {text};
  Result<FileVersion> version = write_data_file(state.data_dir, kHistoryFile, pieces);
  if (!version) return Error{version.error()};
  std::optional<std::uint64_t> tag;
  if (std::optional<std::vector<StoredEntry>> entries = entries_of_history_text(text)) {
    tag = written_histories().put(history_path(state), {*version, std::move(*entries)});
  }
  return whole_reply(std::move(document), tag, replies);
}

// The file's bytes and layout, when the file on disk is still the version this process last
// wrote; nothing otherwise (no such version known, the file changed or was replaced by another
// writer or by hand, or it cannot be read), and the caller then takes the whole way.
struct KnownHistory {
  std::string bytes;
  std::vector<StoredEntry> entries;
  std::uint64_t tag;
};
// A version only read as valid is taken this way when its text follows the layout with every
// member of an entry, in the order the store writes them: then keeping its bytes gives what
// encoding its entries again would (a file from elsewhere with a member missing or added does not,
// and takes the whole way).
std::optional<KnownHistory> read_known_history(const AppState& state) {
  std::optional<WrittenHistory> written = written_histories().take(history_path(state));
  if (!written) return std::nullopt;
  keep_freed_memory_for_reuse();
  Result<std::optional<DataFileBytes>> read = read_data_file(state.data_dir, kHistoryFile);
  if (!read || !*read || (*read)->version != written->version) return std::nullopt;
  if (!written->entries) {
    written->entries = entries_of_history_text((*read)->bytes);
    if (!written->entries) return std::nullopt;
  }
  return KnownHistory{std::move((*read)->bytes), std::move(*written->entries), written->tag};
}

// Whether a kept entry has exactly this id. Its id as written is compared first; a file only read
// may escape the same id otherwise ("\u0061" for "a"), which the whole way would delete too.
bool has_id(const StoredEntry& entry, const std::string& id_json, const std::string& id) {
  if (entry.id_json == id_json) return true;
  if (entry.id_json.find('\\') == std::string::npos) return false;
  std::optional<JsonValue> written = parse_json(entry.id_json);
  return written && written->as_string() != nullptr && *written->as_string() == id;
}

Status stamp_new_entry(HistoryEntry& entry) {
  Result<std::string> id = new_entry_id();
  if (!id) return Error{id.error()};
  entry.id = std::move(*id);
  entry.created_at = created_at_now();
  return success();
}

// Writes the text the builder made from the known history. The reply is the same array in
// compact form, or for a versioned client the change (`change` holds its "added" or "removed"
// member), which saves building a compact text as long as the history.
Result<JsonValue> write_history_text(const AppState& state, const KnownHistory& known,
                                     const HistoryTextBuilder& text, HistoryReplies replies,
                                     JsonMember change) {
  std::vector<std::string_view> pieces = text.pieces();
  Result<FileVersion> version = write_data_file(state.data_dir, kHistoryFile, pieces);
  if (!version) return Error{version.error()};
  std::uint64_t tag = written_histories().put(history_path(state), {*version, text.entries()});
  if (replies == HistoryReplies::WholeList) return JsonValue(JsonCompactText{text.compact()});
  return JsonValue(JsonObject{{"base", known.tag},
                              {"version", tag},
                              {"count", std::uint64_t{text.entries().size()}},
                              std::move(change)});
}

}  // namespace

// A valid file is remembered by its version, so that the first change of a process can take the
// short way too. Its version is the one read only if the file stood unchanged from before the read
// to after it.
JsonValue load_history(AppState& state, HistoryReplies replies) {
  std::lock_guard lock(state.store_lock);
  const std::filesystem::path file = history_path(state);
  std::optional<FileVersion> before = version_on_disk(file);
  keep_freed_memory_for_reuse();
  StoredRead<std::vector<HistoryEntry>> stored = read_history_file(state.data_dir);
  // shown empty meanwhile; a write says why
  if (!stored || !*stored) return whole_reply(JsonArray{}, std::nullopt, replies);
  std::optional<std::uint64_t> tag;
  if (before && version_on_disk(file) == before) tag = written_histories().put_read(file, *before);
  return whole_reply(encode_array(std::move(**stored)), tag, replies);
}

Result<JsonValue> save_history_entry(AppState& state, HistoryEntry entry, HistoryReplies replies) {
  std::lock_guard lock(state.store_lock);
  if (std::optional<KnownHistory> known = read_known_history(state)) {
    Status stamped = stamp_new_entry(entry);
    if (!stamped) return Error{stamped.error()};
    JsonMember added{"added", replies == HistoryReplies::Versioned ? encode(entry) : JsonValue()};
    HistoryTextBuilder text(known->bytes);
    for (const StoredEntry& kept : known->entries) text.keep(kept);
    std::string id_json = history_id_json(entry.id);
    text.add(std::move(id_json), history_entry_text(std::move(entry)));
    return write_history_text(state, *known, text, replies, std::move(added));
  }
  Result<std::vector<HistoryEntry>> history = read_history(state);
  if (!history) return Error{history.error()};
  Status stamped = stamp_new_entry(entry);
  if (!stamped) return Error{stamped.error()};
  history->push_back(std::move(entry));
  return write_history(state, std::move(*history), replies);
}

Result<JsonValue> delete_history_entry(AppState& state, const std::string& id,
                                       HistoryReplies replies) {
  std::lock_guard lock(state.store_lock);
  if (std::optional<KnownHistory> known = read_known_history(state)) {
    const std::string id_json = history_id_json(id);
    HistoryTextBuilder text(known->bytes);
    for (const StoredEntry& entry : known->entries) {
      if (!has_id(entry, id_json, id)) text.keep(entry);
    }
    return write_history_text(state, *known, text, replies, {"removed", id});
  }
  Result<std::vector<HistoryEntry>> history = read_history(state);
  if (!history) return Error{history.error()};
  std::erase_if(*history, [&](const HistoryEntry& e) { return e.id == id; });
  return write_history(state, std::move(*history), replies);
}

Result<JsonValue> clear_history(AppState& state, HistoryReplies replies) {
  std::lock_guard lock(state.store_lock);
  return write_history(state, {}, replies);
}

}  // namespace norvex
