#include "shell/page_files.hpp"

namespace norvex {

// Generated beside embedded_page_files(): the one file bridge.js.
std::span<const EmbeddedFile> embedded_bridge_files();

std::string_view embedded_bridge_script() {
  return embedded_bridge_files().front().body;
}

std::string_view content_security_policy() {
  return "default-src 'self'; img-src 'self' data:; style-src 'self'; "
         "script-src 'self'; connect-src ipc: norvex://app";
}

std::string_view mime_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
  };
  for (const Type& t : kTypes) {
    if (path.ends_with(t.extension)) return t.mime;
  }
  return "application/octet-stream";
}

bool may_navigate_to(std::string_view uri, bool by_link_or_form) {
  return uri == kPageUrl && !by_link_or_form;
}

const EmbeddedFile* find_page_file(std::string_view uri_path, std::span<const EmbeddedFile> files) {
  if (!uri_path.starts_with('/')) return nullptr;
  uri_path.remove_prefix(1);
  for (const EmbeddedFile& file : files) {
    if (file.path == uri_path) return &file;
  }
  return nullptr;
}

}  // namespace norvex
