/*
 * Runs load_draft and save_draft against a real temporary folder: the round trip, damaged files,
 * the size limit and a writer killed midway. Each test gets a fresh folder and its own AppState.
 * Damage is made by writing bytes straight to the draft file, and the outcome is judged both by
 * the draft returned and by the names left in the folder.
 */
#include "store/draft.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "store/file_store.hpp"

namespace norvex {
namespace {

namespace fs = std::filesystem;

class DraftTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the template must be a writable array. The state is
  // built only afterwards, as it needs the finished path; hence the optional.
  void SetUp() override {
    char tmpl[] = "/tmp/norvex-draft-XXXXXX";
    dir_ = fs::path(::mkdtemp(tmpl));
    state_.emplace(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Bypasses the store and replaces the whole file. The stream is a temporary, closed at the end
  // of the statement, so the bytes are there for the next load.
  void put(const std::string& bytes) {
    std::ofstream(dir_ / kDraftFile, std::ios::binary) << bytes;
  }
  std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Bare names, to be joined with dir_ again before use. Sorted because a directory is listed in
  // no fixed order and the tests pick entries by index.
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != kStoreLockFile) out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  std::optional<AppState> state_;
};

TEST_F(DraftTest, ComesBackAsSavedInAFileForItsOwnerOnly) {
  EXPECT_EQ(load_draft(*state_), Draft{});  // none yet

  // Accents, an emoji, quotes, a backslash and a CRLF must all survive the JSON escaping.
  Draft draft{"appunti: città, caffè ☕\n\"citato\"\\", "# Titolo\r\n\n- punto", "note-riunione",
              "ollama"};
  ASSERT_TRUE(save_draft(*state_, draft).ok());
  EXPECT_EQ(load_draft(*state_), draft);

  struct stat st {};
  ASSERT_EQ(::stat((dir_ / kDraftFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files(), std::vector<fs::path>{"draft.json"});  // no temporary left behind
}

TEST_F(DraftTest, ADamagedDraftIsMovedAsideAndLoadsEmpty) {
  const std::string cases[] = {
      R"({"input_text": "senza fine)",          // not JSON
      R"(["input_text"])",                      // not an object
      R"({"input_text": 5})",                   // a member of another type
      R"({"output_text": null})",               // null
      R"({"category": "a", "category": "b"})",  // a member given twice
      "{\"input_text\": \"\xC3\x28\"}",         // not UTF-8
      "\xEF\xBB\xBF{}",                         // a byte-order mark
  };
  for (const std::string& bytes : cases) {
    put(bytes);
    EXPECT_EQ(load_draft(*state_), Draft{}) << bytes;
    std::vector<fs::path> left = files();
    // One file left means that "draft.json" itself is gone and only its copy remains; removing the
    // copy below gives the next case an empty folder.
    ASSERT_EQ(left.size(), 1u) << bytes;
    EXPECT_TRUE(left[0].string().starts_with("draft.json.invalid-")) << left[0];
    EXPECT_EQ(get(dir_ / left[0]), bytes);
    fs::remove(dir_ / left[0]);
  }
}

// No load comes first here, so it is the write that has to notice the invalid file and keep it.
TEST_F(DraftTest, ADamagedDraftInTheWayOfASaveIsKeptToo) {
  put(R"({"input_text": ["non è una bozza"]})");  // JSON, but not a draft
  ASSERT_TRUE(save_draft(*state_, Draft{"nuovo", "", "", ""}).ok());
  EXPECT_EQ(load_draft(*state_).input_text, "nuovo");
  std::vector<fs::path> left = files();
  ASSERT_EQ(left.size(), 2u);
  // "draft.json" sorts before the longer names that begin with it, so index 1 is the kept copy.
  EXPECT_EQ(get(dir_ / left[1]), R"({"input_text": ["non è una bozza"]})");
}

// A folder opens for reading but is not a regular file, so it counts as nothing there and is not
// moved.
TEST_F(DraftTest, WhatIsNotAFileIsLeftAlone) {
  fs::create_directory(dir_ / kDraftFile);
  EXPECT_EQ(load_draft(*state_), Draft{});
  EXPECT_TRUE(fs::is_directory(dir_ / kDraftFile));
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(DraftTest, ATooLargeDraftIsRefusedAndTheStoredOneStays) {
  Draft kept{"piccolo", "", "", ""};
  ASSERT_TRUE(save_draft(*state_, kept).ok());
  // The limit holds for each text by itself: 16777217 bytes are refused in either one, and
  // 16777216 pass once the last is dropped.
  std::string over(kMaxDraftTextBytes + 1, 'x');
  EXPECT_FALSE(save_draft(*state_, Draft{over, "", "", ""}).ok());
  EXPECT_FALSE(save_draft(*state_, Draft{"", over, "", ""}).ok());
  EXPECT_EQ(load_draft(*state_), kept);
  over.pop_back();
  EXPECT_TRUE(save_draft(*state_, Draft{over, "", "", ""}).ok());
}

// A draft torn by a crash would read as damaged and be moved aside: the window would come back
// empty. A writer killed at any moment must leave the old or the new draft.
TEST_F(DraftTest, AKilledWriterLeavesTheOldOrTheNewDraft) {
  const Draft small{"vecchio", "", "c", "p"};
  // Two texts of 1 MiB make the write long enough for a kill to land inside it.
  const Draft large{std::string(1 << 20, 'i'), std::string(1 << 20, 'o'), "c", "p"};
  ASSERT_TRUE(save_draft(*state_, small).ok());
  std::mt19937 random(4242);
  for (int round = 0; round < 15; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AppState own(dir_);
      // Never returns, so the child cannot run on into the test's own code. Even rounds write the
      // large draft, odd ones the small.
      for (int i = 0;; ++i) (void)save_draft(own, i % 2 ? small : large);
    }
    ::usleep(std::uniform_int_distribution<int>(2000, 40000)(random));
    ::kill(child, SIGKILL);
    // The child must be gone before the load, or it could still be writing.
    int status = 0;
    ::waitpid(child, &status, 0);
    Draft read = load_draft(*state_);
    EXPECT_TRUE(read == small || read == large) << "round " << round;
    // A torn draft would load as empty and leave an ".invalid-" copy. A leftover "draft.json.tmp"
    // is allowed, since the next write removes it.
    for (const fs::path& name : files()) {
      EXPECT_FALSE(name.string().starts_with("draft.json.invalid-")) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace norvex
