// Identifiers and time stamps of new history entries; what the commands write and answer.
#include "store/history.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "store/file_store.hpp"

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

// A history folder and the commands on it, with what each change must leave: the file exactly as
// encoding the whole list gives it, and a reply that is the compact form of the same array.
class HistoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/norvex-history-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    state_ = std::make_unique<AppState>(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file_text() {
    std::ifstream in(dir_ / kHistoryFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void put_file(const std::string& bytes) {
    std::ofstream(dir_ / kHistoryFile, std::ios::binary | std::ios::trunc) << bytes;
  }

  // The list a reply holds, after checking it against the file.
  std::vector<HistoryEntry> checked(const Result<JsonValue>& reply) {
    EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error());
    if (!reply.ok()) return {};
    std::string compact = write_json_compact(reply.value());
    std::optional<JsonValue> parsed = parse_json(compact);
    std::optional<std::vector<HistoryEntry>> history =
        parsed ? decode_array(std::move(*parsed), decode_history_entry) : std::nullopt;
    EXPECT_TRUE(history.has_value()) << compact.substr(0, 200);
    if (!history) return {};
    EXPECT_EQ(compact, write_json_compact(encode_array(*history)));
    EXPECT_EQ(file_text(), write_json_pretty(encode_array(*history)));
    return *history;
  }

  // The list a reply holds, which must be the list the file holds, without asking the file to be
  // in the store's own escaping.
  std::vector<HistoryEntry> checked_list(const Result<JsonValue>& reply) {
    EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error());
    if (!reply.ok()) return {};
    std::optional<JsonValue> parsed = parse_json(write_json_compact(reply.value()));
    std::optional<std::vector<HistoryEntry>> history =
        parsed ? decode_array(std::move(*parsed), decode_history_entry) : std::nullopt;
    std::optional<JsonValue> on_disk = parse_json(file_text());
    std::optional<std::vector<HistoryEntry>> stored =
        on_disk ? decode_array(std::move(*on_disk), decode_history_entry) : std::nullopt;
    EXPECT_TRUE(history.has_value());
    EXPECT_EQ(history, stored);
    return history.value_or(std::vector<HistoryEntry>{});
  }

  // Saves an entry titled `title` and adds it to `model` as the store made it.
  void save(std::vector<HistoryEntry>& model, const std::string& title) {
    HistoryEntry e{"",
                   "",
                   "Note",
                   "openai",
                   "gpt",
                   "testo \"" + title + "\"\n",
                   "inviato\t" + title,
                   "# " + title + " è",
                   title};
    std::vector<HistoryEntry> history = checked(save_history_entry(*state_, e));
    ASSERT_EQ(history.size(), model.size() + 1);
    e.id = history.back().id;
    e.created_at = history.back().created_at;
    model.push_back(e);
    EXPECT_EQ(history, model);
  }
  void remove(std::vector<HistoryEntry>& model,
              std::string id) {  // a copy: it may name one of them
    std::erase_if(model, [&](const HistoryEntry& e) { return e.id == id; });
    EXPECT_EQ(checked(delete_history_entry(*state_, id)), model);
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppState> state_;
};

TEST_F(HistoryCommands, EveryChangeWritesWhatEncodingTheWholeListGives) {
  std::vector<HistoryEntry> model;
  for (const char* title : {"uno", "due", "tre", "quattro", "cinque"}) save(model, title);
  const std::string first = model[0].id;
  const std::string last = model[4].id;
  remove(model, model[2].id);  // a middle one
  remove(model, first);
  remove(model, last);
  remove(model, "nessuna-voce-con-questo-id");
  save(model, "sei");
  EXPECT_EQ(checked(load_history(*state_)), model);
  while (!model.empty()) remove(model, model.front().id);
  EXPECT_EQ(file_text(), "[]");
  save(model, "sette");
  save(model, "otto");
  EXPECT_TRUE(checked(clear_history(*state_)).empty());
  model.clear();
  save(model, "nove");
}

// Whatever replaced or edited the file since the store last wrote it is read afresh, never
// patched by what the store remembers of its own version.
TEST_F(HistoryCommands, AFileChangedBehindTheStoresBackIsReadAgain) {
  const HistoryEntry by_hand{"a-mano", "2024-05-01T10:00:00+00:00", "", "", "", "", "", "", "X"};
  struct Case {
    const char* name;
    std::string file;  // what stands in the file after the store's last write ("" removes it)
    std::vector<HistoryEntry> found;
  };
  const Case cases[] = {
      {"edited by hand, compact",
       write_json_compact(encode_array(std::vector{by_hand, by_hand})),
       {by_hand, by_hand}},
      {"edited by hand, the store's layout",
       write_json_pretty(encode_array(std::vector{by_hand})),
       {by_hand}},
      {"not a history", "{\"nessuna\": \"lista\"}", {}},
      {"removed", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / kHistoryFile);
    std::vector<HistoryEntry> model;
    save(model, "prima");
    save(model, "seconda");
    if (c.file.empty()) {
      std::filesystem::remove(dir_ / kHistoryFile);
    } else {
      put_file(c.file);
    }
    model = c.found;
    save(model, "dopo");
    // A delete after the whole way has read the file takes the short way again, duplicates too.
    remove(model, by_hand.id);
    remove(model, model.back().id);
    EXPECT_EQ(file_text(), "[]");
  }
}

// A history this process only read takes the short way at its first change when it is in the
// store's layout with the store's members: its entries are kept as the bytes they are, which shows
// in a string escaped otherwise than the store escapes it ("\u0041" where the store writes "A").
// Any other valid file is encoded whole, and a file changed after the load is read again.
TEST_F(HistoryCommands, TheFirstChangeAfterALoadKeepsTheEntriesOfAFileInTheStoresLayout) {
  const HistoryEntry kept{"vecchia", "2024-05-01T10:00:00+00:00", "", "", "", "", "", "", "A"};
  const std::string in_layout = write_json_pretty(encode_array(std::vector{kept}));
  const std::string escaped = std::regex_replace(in_layout, std::regex("\"A\""), "\"\\u0041\"");
  const std::string member_missing = std::regex_replace(escaped, std::regex(".*\"model\".*\n"), "");
  const std::string member_added =
      std::regex_replace(escaped, std::regex("\n  \\}"), ",\n    \"extra\": \"x\"\n  }");
  ASSERT_NE(escaped, in_layout);
  ASSERT_NE(member_missing, escaped);
  ASSERT_NE(member_added, escaped);
  struct Case {
    const char* name;
    std::string file;
    bool changed_after_load;
    bool kept_as_is;  // the entry's bytes, escape included, survive the save
  } cases[] = {
      {"the store's layout", escaped, false, true},
      {"a member missing", member_missing, false, false},
      {"a member more", member_added, false, false},
      {"changed after the load", escaped, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store each time: what it knows is per process and per folder.
    TearDown();
    SetUp();
    put_file(c.file);
    EXPECT_EQ(checked_list(load_history(*state_)), std::vector{kept});
    if (c.changed_after_load) {  // the same bytes, but touched: another version of the file
      const std::filesystem::path path = dir_ / kHistoryFile;
      std::filesystem::last_write_time(
          path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    }
    HistoryEntry added{"", "", "", "", "", "", "", "", "nuova"};
    Result<JsonValue> reply = save_history_entry(*state_, added);
    std::vector<HistoryEntry> history = checked_list(reply);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0], kept);
    EXPECT_EQ(file_text().find("\\u0041") != std::string::npos, c.kept_as_is);
    EXPECT_EQ(checked_list(delete_history_entry(*state_, history[1].id)), std::vector{kept});
  }
}

// An id the file writes with an escape is still that id: a delete after a load (the short way)
// removes its entries as reading the whole file would.
TEST_F(HistoryCommands, ADeleteAfterALoadFindsAnIdWrittenWithAnEscape) {
  const HistoryEntry entry{"a-voce", "2024-05-01T10:00:00+00:00", "", "", "", "", "", "", "T"};
  const HistoryEntry other{"b-voce", "2024-05-01T10:00:00+00:00", "", "", "", "", "", "", "U"};
  const std::string escaped =
      std::regex_replace(write_json_pretty(encode_array(std::vector{entry, other, entry})),
                         std::regex("\"a-voce\""), "\"\\u0061-voce\"");
  ASSERT_NE(escaped.find("\\u0061-voce"), std::string::npos);
  put_file(escaped);
  EXPECT_EQ(checked_list(load_history(*state_)).size(), 3u);
  EXPECT_EQ(checked_list(delete_history_entry(*state_, "a-voce")), std::vector{other});
}

}  // namespace
}  // namespace norvex
