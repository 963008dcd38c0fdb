// The built-in page files, served from inside the program under norvex://app/.
#include <libsoup/soup.h>

#include <cstring>
#include <string>

#include "shell/linux/automation.hpp"
#include "shell/linux/main_window.hpp"
#include "shell/page_files.hpp"

namespace norvex {
namespace {

// Answers one request under the scheme. A wrong origin, a method other than GET and an unknown
// path all leave file null and end in the same 404, which carries the same security headers as a
// page file.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const EmbeddedFile* file = nullptr;
  // A request with no method counts as GET.
  if (is_own_page(webkit_uri_scheme_request_get_uri(request)) &&
      (method == nullptr || std::strcmp(method, "GET") == 0)) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // norvex-automation's main.js (the page with its test handle) comes before the page's own.
    file = find_page_file(path, automation_page_files());
    if (file == nullptr) file = find_page_file(path);
  }
  std::string_view body = file != nullptr ? file->body : std::string_view("Not Found");
  // The bodies are static data in the binary: the stream borrows them.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body.data(), gssize(body.size()), nullptr);
  // The length comes from the same view as the stream; for a 404 that is the 9 bytes of "Not
  // Found".
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
  if (file == nullptr) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  std::string type(file != nullptr ? mime_type_for(file->path) : "text/plain; charset=utf-8");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(content_security_policy()).c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes over the headers, so they are not freed here, unlike the response and the
  // stream, whose references are ours.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

bool is_own_page(const char* uri) {
  static const std::string prefix = std::string(kPageOrigin) + "/";
  return uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void register_page_scheme(WebKitWebContext* context) {
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps WebKit from treating the page as insecure content; CORS-enabled lets cross-origin
  // requests be made to the scheme under the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace norvex
