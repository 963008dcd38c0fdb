#include "shell/linux/zoom_level.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace norvex {
namespace {

namespace fs = std::filesystem;

TEST(ZoomLevel, StepsUpAndDownWithinTheLimits) {
  struct Case {
    unsigned from, in, out;
  };
  for (const Case& c : {
           Case{100, 110, 90},
           Case{50, 67, 50},     // the lower limit holds
           Case{200, 200, 175},  // the upper limit holds
           Case{130, 150, 125},  // a level between steps goes to the neighbouring steps
           Case{67, 75, 50},
       }) {
    EXPECT_EQ(zoom_in(c.from), c.in) << c.from;
    EXPECT_EQ(zoom_out(c.from), c.out) << c.from;
  }
}

class ZoomFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/norvex-zoom-XXXXXX";
    dir_ = fs::path(::mkdtemp(tmpl));
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const std::string& bytes) {
    std::ofstream(dir_ / kWindowFile, std::ios::binary) << bytes;
  }
  fs::path dir_;
};

TEST_F(ZoomFile, KeepsTheLevelAcrossARestart) {
  EXPECT_EQ(read_zoom_percent(dir_), kDefaultZoomPercent);  // nothing kept yet
  ASSERT_TRUE(write_zoom_percent(dir_, 150).ok());
  EXPECT_EQ(read_zoom_percent(dir_), 150u);
  ASSERT_TRUE(write_zoom_percent(dir_, 75).ok());
  EXPECT_EQ(read_zoom_percent(dir_), 75u);
  // Only the window's own file is written.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{std::string(kWindowFile)});
}

TEST_F(ZoomFile, ReadsADamagedOrStrangeFileAsALevelWithinTheLimits) {
  struct Case {
    const char* bytes;
    unsigned level;
  };
  for (const Case& c : {
           Case{R"({"zoomPercent": 500})", 200},
           Case{R"({"zoomPercent": 10})", 50},
           Case{R"({"zoomPercent": 1.5})", 100},
           Case{R"({"zoomPercent": -120})", 100},
           Case{R"({"zoomPercent": "150"})", 100},
           Case{R"([150])", 100},
           Case{R"({"zoomPercent": 1)", 100},
       }) {
    put(c.bytes);
    EXPECT_EQ(read_zoom_percent(dir_), c.level) << c.bytes;
  }
}

}  // namespace
}  // namespace norvex
