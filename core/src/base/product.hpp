// The product's identity, fixed at build time. The name and version are the CMake project's
// (base/version.hpp is generated from it).
#pragma once

#include <string_view>

#include "base/version.hpp"

namespace norvex::product {

inline constexpr std::string_view kName = NORVEX_PROJECT_NAME;
inline constexpr std::string_view kVersion = NORVEX_PROJECT_VERSION;
inline constexpr std::string_view kAppId = "com.quendry.norvex";
inline constexpr std::string_view kPublisher = "Quendry";
inline constexpr std::string_view kDescription =
    "Norvex — testo grezzo in Markdown strutturato tramite le API delle principali AI";
inline constexpr std::string_view kUserAgent = NORVEX_PROJECT_NAME "/" NORVEX_PROJECT_VERSION;
inline constexpr std::string_view kPredecessorAppId = "com.quendry.corvello";

// Short lower-case name of the system this program was built for.
#if defined(__APPLE__)
inline constexpr std::string_view kOsName = "macos";
#elif defined(_WIN32)
inline constexpr std::string_view kOsName = "windows";
#else
inline constexpr std::string_view kOsName = "linux";
#endif

}  // namespace norvex::product
