// libcurl, opened the first time a request needs it. Linked into the program, it and the
// libraries it loads (TLS, compression, LDAP, SSH, IDN) would take megabytes of every window from
// its start, though many sessions only read the history or write a text before their first run.
#pragma once

#include <curl/curl.h>

#include "base/result.hpp"

namespace norvex {

// The libcurl calls the engine makes, each taken from the library by its name with "curl_" before
// it; one list both declares the members and loads them.
// clang-format off
#define NORVEX_CURL_CALLS(X)                                                                   \
  X(global_init)                                                                               \
  X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_strerror) X(easy_cleanup)                 \
  X(multi_init) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll)      \
  X(multi_wakeup) X(multi_info_read) X(multi_strerror) X(multi_cleanup)                        \
  X(slist_append) X(slist_free_all)                                                            \
  X(url) X(url_set) X(url_get) X(url_cleanup) X(free)
// clang-format on

struct CurlLibrary {
#define NORVEX_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  NORVEX_CURL_CALLS(NORVEX_CURL_MEMBER)
#undef NORVEX_CURL_MEMBER
};

// The library, opened and set up (curl_global_init) by the first caller on any thread; callers
// meanwhile wait for it. Then the same answer every time: the library, or "Errore di
// configurazione del client HTTP: {why}" when it cannot be opened.
Result<const CurlLibrary*> curl_library();

}  // namespace norvex
