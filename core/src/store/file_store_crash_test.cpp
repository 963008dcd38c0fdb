// A writer killed at any moment leaves either the complete old or the complete new document.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "store/file_store.hpp"

namespace norvex {
namespace {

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
      for (int i = 0;; ++i) {
        (void)write_json_file(dir, kHistoryFile, encode_array(i % 2 ? small : large));
      }
    }
    ::usleep(std::uniform_int_distribution<int>(2000, 40000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    auto read = read_history_file(dir).value();
    ASSERT_TRUE(read.has_value()) << "torn file after round " << round;
    EXPECT_TRUE(*read == small || *read == large) << "round " << round;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norvex
