// The page files built into the program and how the shell serves them under its own scheme.
#pragma once

#include <span>
#include <string_view>

namespace norvex {

// The origin of the page: the window opens kPageOrigin + "/index.html".
inline constexpr std::string_view kPageScheme = "norvex";
inline constexpr std::string_view kPageOrigin = "norvex://app";
inline constexpr std::string_view kPageUrl = "norvex://app/index.html";

struct EmbeddedFile {
  std::string_view path;  // relative, e.g. "assets/logo-icon.svg"
  std::string_view body;
};

// Generated at build time from page/, its modules bundled, and the two vendored scripts.
std::span<const EmbeddedFile> embedded_page_files();
// Generated at build time: the page side of the bridge (bridge.js beside this file).
std::string_view embedded_bridge_script();

// The content security policy sent with every page file. The bridge answers through the web
// view's script message handler, not over the network, so connect-src names the page's own
// origin (the only one the shell serves) beside ipc:, and nothing on loopback or elsewhere.
// style-src allows no inline styles: the page styles itself from style.css and by switching
// classes, and rendered replies keep none, so an inline style could only come past the sanitiser.
std::string_view content_security_policy();

// The MIME type for a served path, by its extension.
std::string_view mime_type_for(std::string_view path);

// Whether the view may go to `uri`: only to load the page itself (kPageUrl exactly), as at start,
// on a reload or after the web process died. The origin's other addresses are files for the page
// or "Not Found", never a document to show, and a link or a form never leads anywhere, not even
// to the page: loading it again would lose what the user has not saved.
bool may_navigate_to(std::string_view uri, bool by_link_or_form);

// The file for a URI path such as "/index.html" among `files` (the page's own by default), or
// nullptr: a path is served only when it names a file exactly (no "/", folders, or other
// spellings of a name).
const EmbeddedFile* find_page_file(std::string_view uri_path,
                                   std::span<const EmbeddedFile> files = embedded_page_files());

}  // namespace norvex
