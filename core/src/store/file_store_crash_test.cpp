// A writer killed at any moment leaves either the complete old or the complete new document.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "store/file_store.hpp"
#include "store/history.hpp"

namespace norvex {
namespace {

// Every entry carries the same text in three members and differs from the others only in its id,
// so two histories built with different counts or texts compare unequal and the size is roughly
// count * 3 * text length.
std::vector<HistoryEntry> history_of(size_t count, const std::string& text) {
  std::vector<HistoryEntry> out;
  for (size_t i = 0; i < count; ++i) {
    out.push_back({"id-" + std::to_string(i), "2026-01-01T00:00:00+00:00", "c", "p", "m", text,
                   text, text, "t"});
  }
  return out;
}

TEST(FileStoreCrash, KilledWriterLeavesOldOrNewDocument) {
  char tmpl[] = "/tmp/norvex-crash-XXXXXX";
  std::filesystem::path dir(::mkdtemp(tmpl));
  const auto small = history_of(3, "vecchio");
  const auto large = history_of(400, std::string(2000, 'n'));  // about 2.5 MB
  ASSERT_TRUE(write_json_file(dir, kHistoryFile, encode_array(small)).ok());

  std::mt19937 random(12345);
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no exit: the child must end by SIGKILL alone, or it would return into the
      // test runner's code as a second copy of it. Even rounds of i write the large document, odd
      // ones the small.
      for (int i = 0;; ++i) {
        (void)write_json_file(dir, kHistoryFile, encode_array(i % 2 ? small : large));
      }
    }
    ::usleep(std::uniform_int_distribution<int>(2000, 40000)(random));
    ::kill(child, SIGKILL);
    // Waiting for the child to be gone matters, since kill only sends the signal; until then a
    // last rename could still land between the reads below.
    int status = 0;
    ::waitpid(child, &status, 0);

    auto read = read_history_file(dir).value();
    ASSERT_TRUE(read.has_value()) << "torn file after round " << round;
    EXPECT_TRUE(*read == small || *read == large) << "round " << round;
  }
  std::filesystem::remove_all(dir);
}

// The same through the history commands, whose changes after the first write most of the file from
// the bytes of the version before it.
TEST(FileStoreCrash, KilledHistoryChangeLeavesAWholeHistory) {
  char tmpl[] = "/tmp/norvex-crash-XXXXXX";
  std::filesystem::path dir(::mkdtemp(tmpl));
  const auto start = history_of(300, std::string(2000, 'n'));  // about 1.9 MB
  ASSERT_TRUE(write_json_file(dir, kHistoryFile, encode_array(start)).ok());

  std::mt19937 random(54321);
  for (int round = 0; round < 15; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Built in the child, so each round starts with fresh state over whatever the killed child
      // before it left on disk.
      AppState state(dir);
      for (int i = 0;; i = (i + 1) % 300) {
        (void)save_history_entry(state, start[0]);
        (void)delete_history_entry(state, "id-" + std::to_string(i));  // one of the first 300
      }
    }
    ::usleep(std::uniform_int_distribution<int>(20000, 150000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    auto read = read_history_file(dir).value();
    ASSERT_TRUE(read.has_value()) << "torn file after round " << round;
    std::ifstream in(dir / kHistoryFile, std::ios::binary);
    std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // How many changes finished before the kill is unknown, so there is no expected history to
    // compare with. Encoding what was read must instead give back the exact bytes, which also
    // catches a wrongly joined run that still parses, such as one with a stray space.
    EXPECT_EQ(on_disk, write_json_pretty(encode_array(*read))) << "round " << round;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norvex
