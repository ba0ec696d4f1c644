// How the asset builders write their files: a file replaced whole, what is no file (a link, a
// device, a folder) never replaced by one, and nothing written when an output fails.
#include "tools/build_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/shell.h"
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
      {path("new"), true},     {path("old"), true},
      {path("link"), true},  // the link's file takes the bytes; the link stays a link
      {path("folder"), false}, {"/dev/full", false},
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

// A builder whose printed sizes cannot be written fails, and writes no module.
TEST_F(BuildFile, RadbuildFailsWhenItsSizesCannotBePrinted) {
  const test::ShellResult r =
      test::shell("{ " + std::string(TEST_BINARY_DIR) + "/bin/radbuild " + TEST_SOURCE_DIR +
                  "/assets/tune.score --stats --rad " + path("tune.rad") + " >/dev/full; }");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, "radbuild: cannot write standard output: No space left on device\n");
  EXPECT_FALSE(fs::exists(path("tune.rad")));
}

// When its second output fails, radbuild takes back the module it wrote, but never the link it
// wrote it through.
TEST_F(BuildFile, RadbuildTakesBackItsModuleButNoLink) {
  std::ofstream(path("target")) << "before";
  fs::create_symlink("target", path("link"));
  for (const std::string rad : {"tune.rad", "link"}) {
    SCOPED_TRACE(rad);
    const test::ShellResult r =
        test::shell(std::string(TEST_BINARY_DIR) + "/bin/radbuild " + TEST_SOURCE_DIR +
                    "/assets/tune.score --rad " + path(rad) + " --cpp /dev/full");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "radbuild: cannot write /dev/full: No space left on device\n");
  }
  EXPECT_FALSE(fs::exists(path("tune.rad")));
  EXPECT_TRUE(fs::is_symlink(path("link")));
}

// advertbuild reads standard input once: the text it keeps for --text-cpp is the one it read.
TEST_F(BuildFile, AdvertbuildKeepsTheTextOfAnAdvertOnStandardInput) {
  const std::string advert = std::string(TEST_SOURCE_DIR) + "/assets/tuh.advert.toml";
  const test::ShellResult r =
      test::shell(std::string(TEST_BINARY_DIR) + "/tools/advertbuild - --cpp " + path("c.cpp") +
                  " --text-cpp " + path("t.cpp") + " < " + advert);
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(test::slurp(path("t.cpp"))
                .find("DefaultAdvertTextBytes = " + std::to_string(fs::file_size(advert)) + ";"),
            std::string::npos);
}

}  // namespace
