// The only code that touches the data files: strict reading of one JSON document, and replacing a
// file whole through a freshly created "<file>.tmp" (never through a link), flushed to disk, with
// permission bits 0600 and one rename.
// Callers hold the store lock of AppState around every sequence of reads and writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "json/json_value.hpp"
#include "store/records.hpp"

namespace norvex {

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kCategoriesFile = "categories.json";
inline constexpr std::string_view kPhrasesFile = "phrases.json";
inline constexpr std::string_view kHistoryFile = "history.json";
inline constexpr std::string_view kDraftFile = "draft.json";

// Writes every byte, retrying interrupted and partial writes; false with errno set on failure.
bool write_all(int fd, std::string_view bytes);

// "<description> (os error N)" for the given errno value.
std::string os_error_text(int error_number);

// The whole file parsed as one JSON document, or nothing (missing, unreadable, not UTF-8, BOM,
// not exactly one JSON document).
std::optional<JsonValue> read_json_document(const std::filesystem::path& folder,
                                            std::string_view file);

// What reading a data file found: its record; nothing when there is no such file or it does not
// hold a valid document of its kind (defaults may take its place); or, when a file is there that
// cannot be opened or read (no permission, an I/O error), the sentence "Lettura di {file} non
// riuscita: {error}": nothing may then replace the file, as its content was never seen.
template <class T>
using StoredRead = Result<std::optional<T>>;

// For readers that write nothing back: the record, or nothing whatever the reason.
template <class T>
std::optional<T> record_or_nothing(StoredRead<T> read) {
  return read ? std::move(*read) : std::nullopt;
}

// The file read as a record of the type its name stands for.
StoredRead<Settings> read_settings_file(const std::filesystem::path& folder);
StoredRead<std::vector<Category>> read_categories_file(const std::filesystem::path& folder);
StoredRead<std::vector<Phrase>> read_phrases_file(const std::filesystem::path& folder);
StoredRead<std::vector<HistoryEntry>> read_history_file(const std::filesystem::path& folder);
StoredRead<LegacySettings> read_legacy_settings_file(const std::filesystem::path& folder);
StoredRead<Draft> read_draft_file(const std::filesystem::path& folder);

// What identifies one version of a file on disk: any writer that changes the file, in place or by
// replacing it, changes one of these.
struct FileVersion {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileVersion&) const = default;
};

// read_history_file, showing the text and its version to `look` before the text is dropped, when it
// parses.
StoredRead<std::vector<HistoryEntry>> read_history_file(
    const std::filesystem::path& folder,
    const std::function<void(std::string_view text, const FileVersion& version)>& look);

// A data file held open for reading, and the version it had when opened. Its next version can take
// runs of its bytes without them passing through this process's memory (write_data_file_from).
// No mapping of the file: another writer cutting it short must not bring the process down.
class OpenDataFile {
 public:
  OpenDataFile(int fd, FileVersion version) : fd_(fd), version_(version) {}
  OpenDataFile(OpenDataFile&& other) noexcept;
  OpenDataFile& operator=(OpenDataFile&&) = delete;
  ~OpenDataFile();

  const FileVersion& version() const { return version_; }
  int fd() const { return fd_; }
  // The bytes [offset, offset + length) in out, which they replace; false when the file holds
  // fewer or cannot be read.
  bool read_run(std::uint64_t offset, std::size_t length, std::string& out) const;
  void close();

 private:
  int fd_;
  FileVersion version_;
};

// The data file open at the version it has now. Nothing when there is no regular file at its
// name; the sentence "Lettura di {file} non riuscita: {error}" when a file is there that cannot be
// opened.
Result<std::optional<OpenDataFile>> open_data_file(const std::filesystem::path& data_dir,
                                                   std::string_view file);

// A run of the bytes of the version a write replaces.
struct DataRun {
  std::uint64_t offset = 0;
  std::size_t length = 0;
};
// A piece of a new version of a data file: bytes given, or a run of the version it replaces.
using DataPiece = std::variant<std::string_view, DataRun>;

// Replaces the data file whole with the pieces written one after the other, by the rules of
// write_json_file below (which calls it with the document's text). The caller vouches that the
// pieces make a valid document of the file's kind. Answers the version of the file now in place.
Result<FileVersion> write_data_file(const std::filesystem::path& data_dir, std::string_view file,
                                    std::span<const std::string_view> pieces);

// The same with runs copied from `from`, the version being replaced, in the kernel where it can
// (copy_file_range, as cp does). Nothing is put in place, and the answer is nothing, when `from`
// no longer is the version it was opened at or holds fewer bytes than a run asks for: what the
// caller knew of it is then stale, and it takes the whole way. `from` is closed before the rename:
// a file whose last name the rename removes is freed by its last close, which is left to a thread
// of its own for a large file.
Result<std::optional<FileVersion>> write_data_file_from(const std::filesystem::path& data_dir,
                                                        std::string_view file,
                                                        std::span<const DataPiece> pieces,
                                                        OpenDataFile from);

// Copies `length` bytes at `offset` of `from` to the position of `to`, in the kernel where the
// file systems allow it and through a buffer where they do not (`in_kernel` false: always through
// the buffer). False with errno set when reading or writing fails, and with errno 0 when `from`
// ends before the run does.
bool copy_file_run(int from, std::uint64_t offset, std::size_t length, int to,
                   bool in_kernel = true);

// Replaces the data file whole. A file in the way that cannot be read is left alone and the write
// fails with "Lettura di {file} non riuscita: {error}". A file in the way that does not read as a
// valid document of its kind is kept beside it as "<file>.invalid-<UTC time>" before it is
// replaced, so nothing the user wrote is destroyed silently. Other messages: "Scrittura di {file}
// non riuscita: {error}" and "Salvataggio di {file} non riuscito: {error}".
Status write_json_file(const std::filesystem::path& data_dir, std::string_view file,
                       const JsonValue& value);

// Moves a data file that does not read as a valid document of its kind out of the way, to the
// same "<file>.invalid-<UTC time>" name a write would keep it under; success when the file is
// valid or there is none. A file that cannot be read is left where it is, with the reading
// sentence. Nothing is destroyed: when the file cannot be kept aside it stays in place.
Status set_aside_if_invalid(const std::filesystem::path& data_dir, std::string_view file);

// True when the operating system can report the status of the path, whatever it holds.
bool json_file_exists(const std::filesystem::path& data_dir, std::string_view file);

}  // namespace norvex
