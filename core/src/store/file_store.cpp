#include "store/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "os/memory.hpp"

namespace norvex {
namespace fs = std::filesystem;

namespace {

using Fingerprint = FileVersion;

Fingerprint fingerprint_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Files last seen as valid documents, so a write need not parse the file in its way again to know
// whether it must be kept aside. Only validity is remembered, never content: any change on disk
// changes the fingerprint and the file is checked afresh.
class KnownValidFiles {
 public:
  void remember(const fs::path& path, const Fingerprint& fp) {
    std::lock_guard lock(mutex_);
    known_[path.string()] = fp;
  }
  bool is_known_valid(const fs::path& path, const Fingerprint& fp) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(path.string());
    return it != known_.end() && it->second == fp;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Fingerprint> known_;
};

KnownValidFiles& known_valid() {
  static KnownValidFiles instance;
  return instance;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct FileBytes {
  std::string bytes;
  Fingerprint fp;
  bool seen_valid = false;  // unchanged since it last read as a valid document; bytes not read
};

std::string read_failure(std::string_view file, int error_number) {
  return "Lettura di " + std::string(file) + " non riuscita: " + os_error_text(error_number);
}

// Neither "no such file" nor "a part of the path is not a folder" leaves room for a file.
bool nothing_there(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR;
}

bool read_to_end(int fd, size_t expected_size, std::string& out) {
  // Room for the end-of-file probe below too, so a file read whole is never copied to grow.
  reserve_large(out, expected_size + 65536);
  out.resize(expected_size);
  size_t done = 0;
  while (true) {
    if (done == out.size()) out.resize(done + 65536);  // file grew meanwhile
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

struct RegularFile {
  Fd fd;
  struct stat st;
};

// The file at path open for reading, and its status. Nothing when there is no file, or what is
// there is not a regular file (no document can be in a folder, a pipe or a device, and none is
// ever read from one). An error when a file exists but cannot be opened: only its absence may be
// taken for "no data", never a failure to see it.
Result<std::optional<RegularFile>> open_regular_file(const fs::path& path, std::string_view file) {
  // Not blocking keeps a pipe planted at the name from stalling the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (nothing_there(errno)) return std::optional<RegularFile>();
    return fail(read_failure(file, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(read_failure(file, errno));
  if (!S_ISREG(st.st_mode)) return std::optional<RegularFile>();
  return std::optional<RegularFile>(RegularFile{std::move(fd), st});
}

enum class Reading { Always, UnlessSeenValid };

// The bytes of the file at path, by the rules of open_regular_file; an error too when the file
// cannot be read.
Result<std::optional<FileBytes>> read_whole_file(const fs::path& path, std::string_view file,
                                                 Reading reading = Reading::Always) {
  Result<std::optional<RegularFile>> opened = open_regular_file(path, file);
  if (!opened) return Error{opened.error()};
  if (!*opened) return std::optional<FileBytes>();
  const int fd = (*opened)->fd.get();
  const struct stat& st = (*opened)->st;
  FileBytes out;
  out.fp = fingerprint_of(st);
  if (reading == Reading::UnlessSeenValid && known_valid().is_known_valid(path, out.fp)) {
    out.seen_valid = true;
    return std::optional<FileBytes>(std::move(out));
  }
  if (!read_to_end(fd, static_cast<size_t>(st.st_size), out.bytes)) {
    return fail(read_failure(file, errno));
  }
  return std::optional<FileBytes>(std::move(out));
}

std::optional<JsonValue> parse_document(const std::string& bytes) {
  // A byte-order mark is not part of a data file.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    return std::nullopt;
  return parse_json(bytes);
}

bool is_valid_data_document(std::string_view file, const JsonValue& doc) {
  if (file == kSettingsFile) return decode_settings(doc).has_value();
  if (file == kCategoriesFile) return decode_array(doc, decode_category).has_value();
  if (file == kPhrasesFile) return decode_array(doc, decode_phrase).has_value();
  if (file == kHistoryFile) return decode_array(doc, decode_history_entry).has_value();
  if (file == kDraftFile) return decode_draft(doc).has_value();
  return true;
}

using TextLook = std::function<void(std::string_view, const FileVersion&)>;

template <class T>
StoredRead<T> read_typed(const fs::path& folder, std::string_view file,
                         std::optional<T> (*decode)(JsonValue), const TextLook* look = nullptr) {
  fs::path path = folder / file;
  Result<std::optional<FileBytes>> content = read_whole_file(path, file);
  if (!content) return Error{content.error()};
  if (!*content) return std::optional<T>();
  std::optional<JsonValue> doc = parse_document((*content)->bytes);
  if (doc && look != nullptr) (*look)((*content)->bytes, (*content)->fp);
  (*content)->bytes = std::string();  // the parsed copy is all that is needed from here on
  if (!doc) return std::optional<T>();
  std::optional<T> record = decode(std::move(*doc));
  if (record) known_valid().remember(path, (*content)->fp);
  return record;
}

template <class T>
std::optional<std::vector<T>> decode_list(JsonValue v);
template <>
std::optional<std::vector<Category>> decode_list(JsonValue v) {
  return decode_array(std::move(v), decode_category);
}
template <>
std::optional<std::vector<Phrase>> decode_list(JsonValue v) {
  return decode_array(std::move(v), decode_phrase);
}
template <>
std::optional<std::vector<HistoryEntry>> decode_list(JsonValue v) {
  return decode_array(std::move(v), decode_history_entry);
}

std::string utc_stamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

bool copy_bytes_to_new_file(const std::string& bytes, const fs::path& to) {
  Fd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  return write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
}

// What stands where a write is about to put a data file: the bytes to keep aside when it is a
// file that does not hold a valid document of its kind, nothing when there is nothing to keep,
// and the reading sentence when a file is there that cannot be read: what could not be seen is
// never replaced.
Result<std::optional<std::string>> check_file_in_the_way(const fs::path& path,
                                                         std::string_view file) {
  Result<std::optional<FileBytes>> content = read_whole_file(path, file, Reading::UnlessSeenValid);
  if (!content) return Error{content.error()};
  if (!*content || (*content)->seen_valid) return std::optional<std::string>();
  std::string& bytes = (*content)->bytes;
  if (std::optional<JsonValue> doc = parse_document(bytes)) {
    if (is_valid_data_document(file, *doc)) return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(bytes));
}

// Keeps the bytes of a file that is about to be replaced beside it; false when they could not be.
bool keep_aside(const fs::path& path, const std::string& bytes) {
  std::string base = path.string() + ".invalid-" + utc_stamp();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    // A hard link keeps the bytes without a moment in which the data file is missing.
    if (::link(path.c_str(), aside.c_str()) == 0) return true;
    if (errno == EEXIST) continue;
    if (copy_bytes_to_new_file(bytes, aside)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// A fresh temporary file, or -1 with errno set. Whatever stands at its name (a file left by a
// failed write, or a link planted there) is removed first, and the new file is created without
// following a link, so a write never lands outside the data folder.
int create_temporary(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Holds the version a rename is about to replace, when it is large: the system frees a file's
// blocks and cached pages when its last name and last descriptor are gone, which for a long
// history costs tens of milliseconds; holding it past the rename and closing it on a thread of its
// own keeps that out of the way of the command's reply. Nothing is held for a small file.
class ReplacedFile {
 public:
  explicit ReplacedFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat st {};
    if (fd_.get() >= 0 && (::fstat(fd_.get(), &st) != 0 || st.st_size < kLarge)) {
      ::close(fd_.release());
    }
  }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  ~ReplacedFile() {
    if (fd_.get() < 0) return;
    int fd = fd_.release();
    try {
      std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
      ::close(fd);  // no thread to be had: here, then
    }
  }

 private:
  static constexpr off_t kLarge = off_t{4} << 20;
  Fd fd_;
};

void sync_directory(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

std::optional<JsonValue> read_json_document(const fs::path& folder, std::string_view file) {
  Result<std::optional<FileBytes>> content = read_whole_file(folder / file, file);
  if (!content || !*content) return std::nullopt;
  return parse_document((*content)->bytes);
}

StoredRead<Settings> read_settings_file(const fs::path& folder) {
  return read_typed<Settings>(folder, kSettingsFile, decode_settings);
}
StoredRead<std::vector<Category>> read_categories_file(const fs::path& folder) {
  return read_typed<std::vector<Category>>(folder, kCategoriesFile, decode_list<Category>);
}
StoredRead<std::vector<Phrase>> read_phrases_file(const fs::path& folder) {
  return read_typed<std::vector<Phrase>>(folder, kPhrasesFile, decode_list<Phrase>);
}
StoredRead<std::vector<HistoryEntry>> read_history_file(const fs::path& folder) {
  return read_typed<std::vector<HistoryEntry>>(folder, kHistoryFile, decode_list<HistoryEntry>);
}
StoredRead<std::vector<HistoryEntry>> read_history_file(const fs::path& folder,
                                                        const TextLook& look) {
  return read_typed<std::vector<HistoryEntry>>(folder, kHistoryFile, decode_list<HistoryEntry>,
                                               &look);
}
StoredRead<LegacySettings> read_legacy_settings_file(const fs::path& folder) {
  return read_typed<LegacySettings>(folder, kSettingsFile, decode_legacy_settings);
}
StoredRead<Draft> read_draft_file(const fs::path& folder) {
  return read_typed<Draft>(folder, kDraftFile, decode_draft);
}

OpenDataFile::OpenDataFile(OpenDataFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), version_(other.version_) {}

OpenDataFile::~OpenDataFile() {
  close();
}

void OpenDataFile::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

bool OpenDataFile::read_run(std::uint64_t offset, std::size_t length, std::string& out) const {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Result<std::optional<OpenDataFile>> open_data_file(const fs::path& data_dir,
                                                   std::string_view file) {
  Result<std::optional<RegularFile>> opened = open_regular_file(data_dir / file, file);
  if (!opened) return Error{opened.error()};
  if (!*opened) return std::optional<OpenDataFile>();
  return std::optional<OpenDataFile>(std::in_place, (*opened)->fd.release(),
                                     fingerprint_of((*opened)->st));
}

bool copy_file_run(int from, std::uint64_t offset, std::size_t length, int to, bool in_kernel) {
  auto at = static_cast<off_t>(offset);
  while (in_kernel && length > 0) {
    ssize_t n = ::copy_file_range(from, &at, to, nullptr, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // File systems or kernels that cannot copy between these two files: the buffer below.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
      break;
    }
    if (n == 0) {
      errno = 0;
      return false;
    }
    length -= static_cast<std::size_t>(n);
  }
  if (length == 0) return true;
  std::string buffer(std::min<std::size_t>(length, 1 << 20), '\0');
  while (length > 0) {
    ssize_t n = ::pread(from, buffer.data(), std::min(length, buffer.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = 0;
      return false;
    }
    if (!write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// The rules of write_data_file, with `put` writing the pieces into the temporary file: false with
// errno set when it fails, with errno 0 when what it copies from is stale.
Result<std::optional<FileVersion>> write_pieces(const fs::path& data_dir, std::string_view file,
                                                const std::function<bool(int fd)>& put) {
  fs::path final_path = data_dir / file;
  fs::path temp_path = data_dir / (std::string(file) + ".tmp");
  auto write_failure = [&](int err) {
    return fail("Scrittura di " + std::string(file) + " non riuscita: " + os_error_text(err));
  };
  Result<std::optional<std::string>> in_the_way = check_file_in_the_way(final_path, file);
  if (!in_the_way) return Error{in_the_way.error()};

  Fd fd(create_temporary(temp_path));
  if (fd.get() < 0) return write_failure(errno);
  if (!put(fd.get())) {
    if (errno != 0) return write_failure(errno);
    ::close(fd.release());
    ::unlink(temp_path.c_str());
    return std::optional<FileVersion>();
  }
  ::fchmod(fd.get(), 0600);  // a failure here is ignored
  // The bytes reach the disk before the rename makes them the data file, so a power cut leaves
  // the complete old or the complete new document.
  if (::fsync(fd.get()) != 0) return write_failure(errno);
  struct stat st {};
  bool have_stat = ::fstat(fd.get(), &st) == 0;
  if (::close(fd.release()) != 0) return write_failure(errno);

  if (*in_the_way) keep_aside(final_path, **in_the_way);
  ReplacedFile replaced(final_path);
  if (::rename(temp_path.c_str(), final_path.c_str()) != 0) {
    int err = errno;
    return fail("Salvataggio di " + std::string(file) + " non riuscito: " + os_error_text(err));
  }
  sync_directory(data_dir);
  // Without its status the new file is not known: an empty version matches no file on disk.
  if (!have_stat) return std::optional<FileVersion>(FileVersion{});
  FileVersion written = fingerprint_of(st);
  known_valid().remember(final_path, written);
  return std::optional<FileVersion>(written);
}

}  // namespace

Result<FileVersion> write_data_file(const fs::path& data_dir, std::string_view file,
                                    std::span<const std::string_view> pieces) {
  Result<std::optional<FileVersion>> written = write_pieces(data_dir, file, [&](int fd) {
    for (std::string_view piece : pieces) {
      if (!write_all(fd, piece)) return false;
    }
    return true;
  });
  if (!written) return Error{written.error()};
  return **written;  // nothing is copied, so nothing can be stale
}

Result<std::optional<FileVersion>> write_data_file_from(const fs::path& data_dir,
                                                        std::string_view file,
                                                        std::span<const DataPiece> pieces,
                                                        OpenDataFile from) {
  return write_pieces(data_dir, file, [&](int fd) {
    for (const DataPiece& piece : pieces) {
      if (const std::string_view* bytes = std::get_if<std::string_view>(&piece)) {
        if (!write_all(fd, *bytes)) return false;
      } else {
        const DataRun& run = std::get<DataRun>(piece);
        if (!copy_file_run(from.fd(), run.offset, run.length, fd)) return false;
      }
    }
    // A writer that changed the old file in place meanwhile may have moved what the runs copied.
    struct stat st {};
    if (::fstat(from.fd(), &st) != 0) return false;
    if (fingerprint_of(st) != from.version()) {
      errno = 0;
      return false;
    }
    from.close();
    return true;
  });
}

Status write_json_file(const fs::path& data_dir, std::string_view file, const JsonValue& value) {
  std::string text = write_json_pretty(value);
  std::string_view pieces[] = {text};
  Result<FileVersion> written = write_data_file(data_dir, file, pieces);
  if (!written) return Error{written.error()};
  return success();
}

Status set_aside_if_invalid(const fs::path& data_dir, std::string_view file) {
  fs::path path = data_dir / file;
  Result<std::optional<std::string>> invalid = check_file_in_the_way(path, file);
  if (!invalid) return Error{invalid.error()};
  if (!*invalid) return success();
  // Kept under its other name first, so the bytes are never only in memory.
  if (!keep_aside(path, **invalid) || ::unlink(path.c_str()) != 0) {
    return fail("Salvataggio di " + std::string(file) + " non riuscito: " + os_error_text(errno));
  }
  sync_directory(data_dir);
  return success();
}

bool json_file_exists(const fs::path& data_dir, std::string_view file) {
  struct stat st {};
  return ::stat((data_dir / file).c_str(), &st) == 0;
}

}  // namespace norvex
