// Identifiers and time stamps of new history entries.
#include "store/history.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace norvex {
namespace {

TEST(HistoryId, SetsVersionAndVariantBitsWhateverTheRandomBytes) {
  std::array<unsigned char, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<unsigned char, 16> zeros{};
  EXPECT_EQ(format_uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
  std::array<unsigned char, 16> counting{};
  for (int i = 0; i < 16; ++i) counting[i] = static_cast<unsigned char>(i * 17);
  EXPECT_EQ(format_uuid_v4(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(HistoryId, FreshIdsAreVersion4AndDistinct) {
  const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    Result<std::string> id = new_entry_id();
    ASSERT_TRUE(id.ok());
    EXPECT_TRUE(std::regex_match(*id, pattern)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(HistoryTimeStamp, FractionHasTheFewestOf3_6_9DigitsThatHoldTheNanoseconds) {
  const std::int64_t t = 1767323045;  // 2026-01-02T03:04:05Z
  struct Case {
    std::uint32_t nanos;
    const char* expected;
  } cases[] = {
      {0, "2026-01-02T03:04:05+00:00"},
      {500000000, "2026-01-02T03:04:05.500+00:00"},
      {1000000, "2026-01-02T03:04:05.001+00:00"},
      {123456000, "2026-01-02T03:04:05.123456+00:00"},
      {1000, "2026-01-02T03:04:05.000001+00:00"},
      {123456789, "2026-01-02T03:04:05.123456789+00:00"},
      {1, "2026-01-02T03:04:05.000000001+00:00"},
      {999999999, "2026-01-02T03:04:05.999999999+00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_created_at(t, c.nanos), c.expected) << c.nanos;
  EXPECT_EQ(format_created_at(0, 0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_created_at(951782400, 0), "2000-02-29T00:00:00+00:00");  // leap day
  EXPECT_EQ(format_created_at(1767225599, 0), "2025-12-31T23:59:59+00:00");
}

TEST(HistoryTimeStamp, NowIsInUtcRfc3339) {
  const std::regex pattern(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$)");
  std::string now = created_at_now();
  EXPECT_TRUE(std::regex_match(now, pattern)) << now;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char year[8];
  std::snprintf(year, sizeof year, "%04d", tm.tm_year + 1900);
  EXPECT_EQ(now.substr(0, 4), year);
}

}  // namespace
}  // namespace norvex
