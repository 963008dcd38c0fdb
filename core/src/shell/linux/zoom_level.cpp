#include "shell/linux/zoom_level.hpp"

#include <algorithm>
#include <array>

#include "store/file_store.hpp"

namespace norvex {
namespace {

// The steps browsers offer, so the levels feel familiar.
constexpr std::array<unsigned, 11> kSteps = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200};
constexpr std::string_view kZoomMember = "zoomPercent";

}  // namespace

unsigned zoom_in(unsigned percent) {
  auto next = std::upper_bound(kSteps.begin(), kSteps.end(), percent);
  return next == kSteps.end() ? kMaxZoomPercent : *next;
}

unsigned zoom_out(unsigned percent) {
  auto at_or_above = std::lower_bound(kSteps.begin(), kSteps.end(), percent);
  return at_or_above == kSteps.begin() ? kMinZoomPercent : *std::prev(at_or_above);
}

unsigned read_zoom_percent(const std::filesystem::path& data_dir) {
  std::optional<JsonValue> doc = read_json_document(data_dir, kWindowFile);
  const JsonValue* member = doc ? doc->find(kZoomMember) : nullptr;
  const JsonUnsigned* percent = member ? member->as_unsigned() : nullptr;
  if (percent == nullptr) return kDefaultZoomPercent;
  return unsigned(std::clamp<std::uint64_t>(percent->value, kMinZoomPercent, kMaxZoomPercent));
}

Status write_zoom_percent(const std::filesystem::path& data_dir, unsigned percent) {
  JsonObject doc{{std::string(kZoomMember), JsonValue(std::uint64_t(percent))}};
  return write_json_file(data_dir, kWindowFile, JsonValue(std::move(doc)));
}

}  // namespace norvex
