// The page's zoom, in percent: the steps that Ctrl+plus and Ctrl+minus go through (50 % to
// 200 %), and the small file that keeps it across restarts. The file is the window's own,
// "window.json" in the data folder, apart from the four data files, which stay exactly as every
// reader of theirs expects.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace norvex {

inline constexpr unsigned kDefaultZoomPercent = 100;
inline constexpr unsigned kMinZoomPercent = 50;
inline constexpr unsigned kMaxZoomPercent = 200;
inline constexpr std::string_view kWindowFile = "window.json";

// The next step up or down from any level; the limits stay where they are.
unsigned zoom_in(unsigned percent);
unsigned zoom_out(unsigned percent);

// The kept zoom: 100 when there is none or the file does not hold one; a level beyond the limits
// is brought within them.
unsigned read_zoom_percent(const std::filesystem::path& data_dir);

// Keeps the zoom through the file store's atomic write ({"zoomPercent": N}).
Status write_zoom_percent(const std::filesystem::path& data_dir, unsigned percent);

}  // namespace norvex
