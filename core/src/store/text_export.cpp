#include "store/text_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "store/file_store.hpp"

namespace norvex {

std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

namespace {

Status write_failure(int error_number) {
  return fail("Impossibile scrivere il file: " + os_error_text(error_number));
}

}  // namespace

Status export_text_file(const std::string& path, std::string_view content) {
  // The system would cut the path at a NUL and write somewhere else than the user chose.
  if (path.find('\0') != std::string::npos) {
    return fail("Impossibile scrivere il file: il percorso contiene un carattere nullo.");
  }
  // The chooser gives absolute paths; a relative one would land in whatever folder we run in.
  if (path.empty() || path.front() != '/') {
    return fail("Impossibile scrivere il file: il percorso deve essere assoluto.");
  }
  std::string text = normalise_line_ends(content);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return write_failure(errno);
  if (!write_all(fd, text)) {
    int err = errno;
    ::close(fd);
    return write_failure(err);
  }
  // A delayed write error (full disk on a network file system) shows up at close.
  if (::close(fd) != 0) return write_failure(errno);
  return success();
}

}  // namespace norvex
