#include "engine/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace norvex {

namespace {

// The name the dynamic loader knows libcurl by: its ABI version, the same since 2006.
#ifdef __APPLE__
constexpr const char* kLibraryName = "libcurl.4.dylib";
#else
constexpr const char* kLibraryName = "libcurl.so.4";
#endif

Error configuration_error(std::string why) {
  return fail("Errore di configurazione del client HTTP: " + why);
}

Error loader_error() {
  const char* why = dlerror();
  return configuration_error(why != nullptr ? why : kLibraryName);
}

Result<const CurlLibrary*> open_library() {
  static CurlLibrary library;
  // Never closed: handles and threads of libcurl may outlive any one request.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return loader_error();
#define NORVEX_CURL_LOAD(name)                                                           \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "curl_" #name)); \
  if (library.name == nullptr) return loader_error();
  NORVEX_CURL_CALLS(NORVEX_CURL_LOAD)
#undef NORVEX_CURL_LOAD
  // Once, before any other call into the library, as libcurl asks; the static guard below keeps
  // every other thread waiting until it is done.
  CURLcode rc = library.global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) return configuration_error(library.easy_strerror(rc));
  return &library;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static const Result<const CurlLibrary*> library = open_library();
  return library;
}

}  // namespace norvex
