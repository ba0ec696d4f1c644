// How the asset builders write their files: a file replaced whole, and what is no file (a link, a
// device, a folder) never replaced by one.
#include "tools/build_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

using BuildFile = test::InFreshDir<>;

TEST_F(BuildFile, ReplacesAFileWholeAndWritesThroughWhatIsNone) {
  std::ofstream(path("old")) << "the old bytes, longer than the new";
  std::ofstream(path("target")) << "before";
  fs::create_symlink("target", path("link"));
  fs::create_directory(path("folder"));
  const struct {
    std::string name;
    bool written;
  } cases[] = {
      {path("new"), true},
      {path("old"), true},
      {path("link"), true},  // the link's file takes the bytes; the link stays a link
      {path("folder"), false},
      {"/dev/full", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tools::write_built_file(c.name, "made"), c.written);
    EXPECT_FALSE(fs::exists(c.name + ".part"));
  }
  EXPECT_EQ(test::slurp(path("new")), "made");
  EXPECT_EQ(test::slurp(path("old")), "made");
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_EQ(test::slurp(path("target")), "made");
  EXPECT_TRUE(fs::is_directory(path("folder")));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

}  // namespace
