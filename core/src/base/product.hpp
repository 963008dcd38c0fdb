// The product's identity, fixed at build time.
#pragma once

#include <string_view>

namespace norvex::product {

inline constexpr std::string_view kName = "Norvex";
inline constexpr std::string_view kVersion = "2.0.0";
inline constexpr std::string_view kAppId = "com.quendry.norvex";
inline constexpr std::string_view kPublisher = "Quendry";
inline constexpr std::string_view kDescription =
    "Norvex — testo grezzo in Markdown strutturato tramite le API delle principali AI";
inline constexpr std::string_view kUserAgent = "Norvex/2.0.0";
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
