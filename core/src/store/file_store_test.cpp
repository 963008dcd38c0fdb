/*
 * Checks the store against real files: raw bytes are put in place, one store function runs, and
 * the bytes, permission bits and neighbouring names left on disk are compared. The fixture gives
 * each test a folder of its own, so tests share no files. Reading is covered first, as tables of
 * documents that must be accepted or refused whole. The rest covers replacing a file: through the
 * temporary name, beside an invalid predecessor, on failure, and from runs of the version being
 * replaced.
 */
#include "store/file_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

namespace norvex {
namespace {

namespace fs = std::filesystem;

class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp overwrites the X characters with the name it picks.
    char tmpl[] = "/tmp/norvex-store-XXXXXX";
    dir_ = fs::path(::mkdtemp(tmpl));
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(std::string_view file, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next call reads it. An existing file is truncated and rewritten in place, not replaced.
    std::ofstream(dir_ / file, std::ios::binary) << bytes;
  }
  // A missing file gives an empty string, the same as an empty one; where the difference matters
  // the tests ask fs::exists.
  std::string get(std::string_view file) {
    std::ifstream in(dir_ / file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Matches the marker in the file name alone, not in the folder's path. Directory order is
  // unspecified, so with several results only their number can be relied on.
  std::vector<fs::path> kept_aside() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().find(".invalid-") != std::string::npos) {
        out.push_back(e.path());
      }
    }
    return out;
  }

  fs::path dir_;
};

// The smallest entry that reads as valid: other members may be left out, but one that is present
// must have the right type, so a null title is refused below while a missing one is not.
constexpr const char* kEntry = R"({"id":"a","created_at":"t"})";

TEST_F(FileStoreTest, StrictReading) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // One bad entry refuses the whole array, even after two good ones: a reader never gets part of a
  // history. Repeating a defined member such as title is refused, while an unknown member may hold
  // anything.
  const Case cases[] = {
      {"[]", true},
      {" \n[]\r\n\t", true},
      {"  \n", false},
      {"[] x", false},
      {"\xEF\xBB\xBF[]", false},
      {std::string("[") + kEntry + "]", true},
      {R"([{"id":"a","created_at":"t","extra":[1,{"x":null}]}])", true},
      {R"([{"id":"a","created_at":"t","title":null}])", false},
      {R"([{"id":"a","created_at":"t","title":"x","title":"y"}])", false},
      {R"([{"id":"a","created_at":"t","x":1,"x":2}])", true},  // undefined members may repeat
      {R"([{"id":"a"}])", false},
      {std::string("[") + kEntry + "," + kEntry + R"(,{"id":"b","created_at":1}])", false},
      {R"({"id":"a","created_at":"t"})", false},  // an object where an array belongs
      {"[\"\xC3\"]", false},
  };
  for (const Case& c : cases) {
    put(kHistoryFile, c.bytes);
    EXPECT_EQ(read_history_file(dir_).value().has_value(), c.valid) << c.bytes;
  }
}

TEST_F(FileStoreTest, UnsignedMembers) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"timeout_secs":300})", true},
      {R"({"timeout_secs":-1})", false},
      {R"({"timeout_secs":120.0})", false},
      {R"({"timeout_secs":1e2})", false},
      {R"({"timeout_secs":18446744073709551616})", false},
      {R"({"timeout_secs":"120"})", false},
      {R"({"timeout_secs":18446744073709551615})", true},
      {R"({"providers":{"a":{"enabled":true},"a":{"model":"m"}}})", true},
      {R"({"providers":{"a":{"enabled":1}}})", false},
      {R"({"providers":{"gemini\u0000x":{}}})", false},  // would name the key of "gemini"
      {R"({"providers":{"a\nb":{}}})", false},
      {R"({"providers":{"a\u009bb":{}}})", false},
      {R"({"providers":{"è-ok":{}}})", true},
  };
  for (const auto& [bytes, valid] : cases) {
    put(kSettingsFile, bytes);
    EXPECT_EQ(read_settings_file(dir_).value().has_value(), valid) << bytes;
  }
  put(kSettingsFile, R"({"providers":{"a":{"enabled":true},"a":{"model":"m"}}})");
  Settings s = read_settings_file(dir_).value().value();
  // Merging the two entries would have left enabled true from the first; false shows that the
  // second started from the defaults.
  EXPECT_FALSE(s.providers.at("a").enabled);  // the later entry replaces the earlier one
  EXPECT_EQ(s.providers.at("a").model, "m");
}

TEST_F(FileStoreTest, WritesThePrettyFormatWithOwnerOnlyPermissions) {
  put(kPhrasesFile, "[]");
  ::chmod((dir_ / kPhrasesFile).c_str(), 0644);
  // A leftover temporary file must neither block the write nor leave any of its bytes in the
  // result.
  put(std::string(kPhrasesFile) + ".tmp", "leftover from a failed write");
  std::vector<Phrase> phrases = {{"p1", "Già fatto 😀", true, "head"}};
  ASSERT_TRUE(write_json_file(dir_, kPhrasesFile, encode_array(phrases)).ok());
  EXPECT_EQ(get(kPhrasesFile),
            "[\n  {\n    \"id\": \"p1\",\n    \"text\": \"Già fatto 😀\",\n    \"enabled\": true,\n"
            "    \"position\": \"head\"\n  }\n]");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / kPhrasesFile).c_str(), &st), 0);
  // The replaced file had 0644, so the mode comes from the newly created file and is not carried
  // over from the old one.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir_ / "phrases.json.tmp"));
  EXPECT_EQ(read_phrases_file(dir_).value(), phrases);

  ASSERT_TRUE(write_json_file(dir_, kPhrasesFile, JsonArray{}).ok());
  EXPECT_EQ(get(kPhrasesFile), "[]");
  EXPECT_TRUE(kept_aside().empty());
}

TEST_F(FileStoreTest, ALinkAtTheTemporaryNameIsNeverFollowed) {
  char tmpl[] = "/tmp/norvex-outside-XXXXXX";
  fs::path outside_dir(::mkdtemp(tmpl));
  fs::path outside = outside_dir / "altrui.txt";
  std::ofstream(outside) << "non tuo";
  ::chmod(outside.c_str(), 0644);
  // A write that opened this name without care would go through the link, truncating the outside
  // file and changing its mode; its text and its 0644 are both checked afterwards.
  fs::create_symlink(outside, dir_ / "history.json.tmp");

  ASSERT_TRUE(write_json_file(dir_, kHistoryFile, JsonArray{}).ok());
  std::ifstream in(outside);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "non tuo");
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // symlink_status looks at the name itself. With status, a link renamed into place would pass as
  // the regular file it points to.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / kHistoryFile)));
  EXPECT_EQ(get(kHistoryFile), "[]");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "history.json.tmp")));
  fs::remove_all(outside_dir);
}

TEST_F(FileStoreTest, ExtraMembersAreDroppedAtTheNextWrite) {
  // The unknown color member does not make the file invalid, but the record read from it has no
  // place for it, so encoding that record again leaves it out.
  put(kCategoriesFile, R"([{"id":"a","label":"A","prompt":"P","color":"red"}])");
  auto categories = read_categories_file(dir_).value();
  ASSERT_TRUE(categories);
  ASSERT_TRUE(write_json_file(dir_, kCategoriesFile, encode_array(*categories)).ok());
  EXPECT_EQ(get(kCategoriesFile).find("color"), std::string::npos);
}

TEST_F(FileStoreTest, AnInvalidFileIsKeptAsideBeforeItIsReplaced) {
  const std::string typo = std::string("[") + kEntry + ",]";  // one hand-edit typo
  put(kHistoryFile, typo);
  EXPECT_FALSE(read_history_file(dir_).value());
  ASSERT_TRUE(write_json_file(dir_, kHistoryFile, JsonArray{}).ok());
  auto aside = kept_aside();
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside[0], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), typo);
  EXPECT_EQ(get(kHistoryFile), "[]");

  // A valid file is replaced without a copy, also one changed on disk since it was last seen.
  put(kHistoryFile, std::string("[") + kEntry + "]");
  ASSERT_TRUE(write_json_file(dir_, kHistoryFile, JsonArray{}).ok());
  // Still the one copy from the first write: replacing a valid file adds none.
  EXPECT_EQ(kept_aside().size(), 1u);
  // A file that became invalid after it was last read is still kept.
  put(kHistoryFile, "garbage");
  ASSERT_TRUE(write_json_file(dir_, kHistoryFile, JsonArray{}).ok());
  // Two files kept in quick succession must end up under different names; a second copy taking the
  // first one's name would leave the count at 1.
  EXPECT_EQ(kept_aside().size(), 2u);
}

TEST_F(FileStoreTest, FailuresCarryTheFileAndTheSystemError) {
  // With no folder the temporary file cannot be created, so the failure carries the "Scrittura"
  // sentence; the folder case below gets as far as the rename and carries "Salvataggio".
  fs::path missing = dir_ / "gone";
  Status s = write_json_file(missing, kSettingsFile, encode(Settings{}));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(),
            "Scrittura di settings.json non riuscita: No such file or directory (os error 2)");

  fs::create_directory(dir_ / kSettingsFile);  // a folder where the file belongs: rename fails
  fs::create_directory(dir_ / kSettingsFile / "x");
  s = write_json_file(dir_, kSettingsFile, encode(Settings{}));
  ASSERT_FALSE(s.ok());
  // rfind with position 0 matches only at the start, so this is a prefix test. The system's own
  // wording after it is left open.
  EXPECT_EQ(s.error().rfind("Salvataggio di settings.json non riuscito: ", 0), 0u) << s.error();
  EXPECT_NE(s.error().find(" (os error "), std::string::npos);
}

// A run is copied from the version the caller opened, and only while the file is still that
// version: one changed or cut short meanwhile is left as it stands, with nothing put in its place.
TEST_F(FileStoreTest, RunsOfTheReplacedVersionAreTakenOnlyFromTheVersionOpened) {
  constexpr std::string_view kFile = "words.json";
  const std::string old_text = "\"alfa beta gamma delta\"";
  struct Case {
    const char* name;
    void (*meanwhile)(const fs::path& path);
    bool written;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"changed in place, same size",
       [](const fs::path& path) {
         // Opening with in and out keeps the file from being truncated: only the first five bytes
         // change and the size stays 23, leaving the modification time to tell the versions apart.
         std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "\"ALFA";
         // A version of its own even within the clock's tick.
         fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
       },
       false},
      {"cut short", [](const fs::path& path) { fs::resize_file(path, 8); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(kFile, old_text);
    // Opened before the interference, so the version held is the one from which the caller worked
    // out its offsets.
    Result<std::optional<OpenDataFile>> open = open_data_file(dir_, kFile);
    ASSERT_TRUE(open.ok() && open->has_value());
    c.meanwhile(dir_ / kFile);
    const std::string after_meanwhile = get(kFile);
    // In the old text the opening quote is byte 0, alfa is bytes 1 to 4 and gamma bytes 11 to 15,
    // so the pieces join to "gamma alfa". The runs are out of file order on purpose: each is taken
    // by its own offset.
    const DataPiece pieces[] = {std::string_view("\""), DataRun{11, 5}, std::string_view(" "),
                                DataRun{1, 4}, std::string_view("\"")};
    Result<std::optional<FileVersion>> written =
        write_data_file_from(dir_, kFile, pieces, std::move(**open));
    // A stale version is not an error: the result is ok and merely holds no version, which tells
    // the caller to write the whole document instead.
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written->has_value(), c.written);
    EXPECT_EQ(get(kFile), c.written ? "\"gamma alfa\"" : after_meanwhile);
    EXPECT_FALSE(fs::exists(dir_ / "words.json.tmp"));
  }
  EXPECT_TRUE(kept_aside().empty());
}

// Copied in the kernel or through the buffer, a run is the bytes at its place, across more than
// one buffer's worth too; a run past the end of the file is refused with errno 0.
TEST_F(FileStoreTest, ACopiedRunIsTheBytesAtItsPlace) {
  std::string source(std::size_t{5} << 19, '\0');  // 2.5 MiB
  // The pattern repeats every 26 bytes, and no power of two is a multiple of 26, so a block copied
  // from a place wrong by such a size shows up as different letters.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i * 7 % 26);
  put("source", source);
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    // The cases cover the whole file, a long run with odd offset and length, the last byte, an
    // empty run, which succeeds, and a run that goes one byte past the end.
    bool whole;  // the run lies within the file
  } cases[] = {{0, source.size(), true},
               {3, (std::size_t{3} << 19) + 11, true},
               {source.size() - 1, 1, true},
               {17, 0, true},
               {source.size() - 5, 6, false}};
  for (bool in_kernel : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "in kernel " << in_kernel << ", at " << c.offset);
      int from = ::open((dir_ / "source").c_str(), O_RDONLY);
      int to = ::open((dir_ / "copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(from, 0);
      ASSERT_GE(to, 0);
      // Moves the target to position 1, so the copy has to land at the current position and not at
      // the start of the file.
      ASSERT_TRUE(write_all(to, "<"));
      // A nonzero value set beforehand, so that the 0 expected after a short run can only have
      // been put there by the call.
      errno = EINVAL;
      const bool copied = copy_file_run(from, c.offset, c.length, to, in_kernel);
      EXPECT_EQ(copied, c.whole);
      if (!copied) {
        EXPECT_EQ(errno, 0);
      }
      // Lands right after the run only if the copy advanced the target's position by exactly the
      // run's length, on both the kernel and the buffer path.
      ASSERT_TRUE(write_all(to, ">"));
      ::close(from);
      ::close(to);
      if (c.whole) {
        std::string expected = "<";
        expected.append(source, c.offset, c.length).push_back('>');
        EXPECT_EQ(get("copy"), expected);
      }
    }
  }
}

TEST_F(FileStoreTest, ExistsMeansTheStatusCanBeRead) {
  EXPECT_FALSE(json_file_exists(dir_, kHistoryFile));
  // Content that no reader would accept still counts as existing, since only the path's status is
  // asked for.
  put(kHistoryFile, "not json at all");
  EXPECT_TRUE(json_file_exists(dir_, kHistoryFile));
}

}  // namespace
}  // namespace norvex
