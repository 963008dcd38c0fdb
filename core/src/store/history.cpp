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

// A history text this process wrote or read as valid, and where its entries lie: a load takes
// them apart while it holds the bytes, so that the first change after it need not read them. No
// layout: a text from another writer, not in the store's own.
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
  // A version read as valid; the tag already known of the same version is kept.
  std::uint64_t put_read(const std::filesystem::path& file, FileVersion version,
                         std::optional<std::vector<StoredEntry>> entries) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(file.string());
    if (it != known_.end() && it->second.version == version) {
      it->second.entries = std::move(entries);
      return it->second.tag;
    }
    known_.insert_or_assign(file.string(),
                            WrittenHistory{version, std::move(entries), ++last_tag_});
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

// The file held open, and its layout, when the file on disk is still the version this process
// last wrote or loaded in the store's layout; nothing otherwise (no such version known, the file
// changed or was replaced by another writer or by hand, or it cannot be opened), and the caller
// then takes the whole way.
struct KnownHistory {
  OpenDataFile file;
  std::vector<StoredEntry> entries;
  std::uint64_t tag;
};
// A version only read as valid has a layout when its text follows it with every member of an
// entry, in the order the store writes them: then keeping its bytes gives what encoding its
// entries again would (a file from elsewhere with a member missing or added does not, and takes
// the whole way).
std::optional<KnownHistory> read_known_history(const AppState& state) {
  std::optional<WrittenHistory> written = written_histories().take(history_path(state));
  if (!written || !written->entries) return std::nullopt;
  Result<std::optional<OpenDataFile>> open = open_data_file(state.data_dir, kHistoryFile);
  if (!open || !*open || (*open)->version() != written->version) return std::nullopt;
  return KnownHistory{std::move(**open), std::move(*written->entries), written->tag};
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

// Writes the text the builder made from the known history, its kept entries copied from the
// file as it stands. The reply is the same array in compact form, or for a versioned client the
// change (`change` holds its "added" or "removed" member), which saves reading the kept bytes and
// building a compact text as long as the history. Nothing when the file turned out to have
// changed meanwhile (then nothing was written).
std::optional<Result<JsonValue>> write_history_text(const AppState& state, KnownHistory& known,
                                                    const HistoryTextBuilder& text,
                                                    HistoryReplies replies, JsonMember change) {
  // Read before the write, whose check of the old file's version then vouches for these bytes too.
  std::optional<std::string> compact;
  if (replies == HistoryReplies::WholeList) {
    compact = text.compact([&](std::uint64_t offset, std::size_t length, std::string& out) {
      return known.file.read_run(offset, length, out);
    });
    if (!compact) return std::nullopt;
  }
  std::vector<DataPiece> pieces = text.pieces();
  Result<std::optional<FileVersion>> version =
      write_data_file_from(state.data_dir, kHistoryFile, pieces, std::move(known.file));
  if (!version) return Result<JsonValue>(Error{version.error()});
  if (!*version) return std::nullopt;
  std::uint64_t tag = written_histories().put(history_path(state), {**version, text.entries()});
  if (compact) return Result<JsonValue>(JsonValue(JsonCompactText{std::move(*compact)}));
  return Result<JsonValue>(JsonObject{{"base", known.tag},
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
  std::optional<FileVersion> read_version;
  std::optional<std::vector<StoredEntry>> entries;
  StoredRead<std::vector<HistoryEntry>> stored =
      read_history_file(state.data_dir, [&](std::string_view text, const FileVersion& version) {
        read_version = version;
        entries = entries_of_history_text(text);
      });
  // shown empty meanwhile; a write says why
  if (!stored || !*stored) return whole_reply(JsonArray{}, std::nullopt, replies);
  std::optional<std::uint64_t> tag;
  if (before && read_version == before && version_on_disk(file) == before) {
    tag = written_histories().put_read(file, *before, std::move(entries));
  }
  return whole_reply(encode_array(std::move(**stored)), tag, replies);
}

Result<JsonValue> save_history_entry(AppState& state, HistoryEntry entry, HistoryReplies replies) {
  std::lock_guard lock(state.store_lock);
  bool stamped = false;
  if (std::optional<KnownHistory> known = read_known_history(state)) {
    Status stamp = stamp_new_entry(entry);
    if (!stamp) return Error{stamp.error()};
    stamped = true;
    JsonMember added{"added", replies == HistoryReplies::Versioned ? encode(entry) : JsonValue()};
    HistoryTextBuilder text;
    for (const StoredEntry& kept : known->entries) text.keep(kept);
    text.add(history_id_json(entry.id), history_entry_text(entry));
    if (std::optional<Result<JsonValue>> written =
            write_history_text(state, *known, text, replies, std::move(added))) {
      return std::move(*written);
    }
    // the file changed while it was copied: the whole way below, with the entry as stamped
  }
  Result<std::vector<HistoryEntry>> history = read_history(state);
  if (!history) return Error{history.error()};
  if (!stamped) {
    Status stamp = stamp_new_entry(entry);
    if (!stamp) return Error{stamp.error()};
  }
  history->push_back(std::move(entry));
  return write_history(state, std::move(*history), replies);
}

Result<JsonValue> delete_history_entry(AppState& state, const std::string& id,
                                       HistoryReplies replies) {
  std::lock_guard lock(state.store_lock);
  if (std::optional<KnownHistory> known = read_known_history(state)) {
    const std::string id_json = history_id_json(id);
    HistoryTextBuilder text;
    for (const StoredEntry& entry : known->entries) {
      if (!has_id(entry, id_json, id)) text.keep(entry);
    }
    if (std::optional<Result<JsonValue>> written =
            write_history_text(state, *known, text, replies, {"removed", id})) {
      return std::move(*written);
    }
    // the file changed while it was copied: the whole way below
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
