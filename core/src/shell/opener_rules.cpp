#include "shell/opener_rules.hpp"

#include <glib.h>

#include <memory>
#include <string>

namespace norvex {
namespace {

bool is_loopback_host(const char* host) {
  return g_ascii_strcasecmp(host, "localhost") == 0 || g_strcmp0(host, "127.0.0.1") == 0 ||
         g_strcmp0(host, "::1") == 0;
}

bool allowed(std::string_view url) {
  for (unsigned char c : url) {
    if (c < 0x21 || c == 0x7f) return false;  // no blanks or control characters, NUL included
  }
  std::string text(url);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (scheme == nullptr || host == nullptr || host[0] == '\0') return false;
  if (g_ascii_strcasecmp(scheme, "https") == 0) return true;
  return g_ascii_strcasecmp(scheme, "http") == 0 && is_loopback_host(host);
}

}  // namespace

Status check_openable_url(std::string_view url) {
  if (allowed(url)) return success();
  return fail(
      "Indirizzo non consentito: Norvex apre solo indirizzi https e indirizzi http "
      "locali (localhost).");
}

}  // namespace norvex
