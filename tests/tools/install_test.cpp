// The build installed under a prefix of its own, away from the tree: the programs run from there
// and find what they load at run time (the video module, the built web page) there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

class Install : public test::InFreshDir<> {
 protected:
  // The command in the folder `work` of the test's own, with the installed programs on PATH.
  test::ShellResult run(const std::string& command) {
    return test::shell("cd '" + (dir_ / "work").string() + "' && PATH='" +
                       (dir_ / "prefix" / "bin").string() + "':\"$PATH\" && " + command);
  }
};

TEST_F(Install, TheProgramsRunFromAPrefixAwayFromTheTree) {
  const fs::path prefix = dir_ / "prefix";
  // All but the web page, which the build tree's page (built apart, scripts/web) may not be
  // current with: scripts/package tries the page from the package, made after the page.
  const test::ShellResult installed =
      test::shell(std::string("'") + CMAKE_COMMAND_PATH + "' --install '" + TEST_BINARY_DIR +
                  "' --prefix '" + prefix.string() + "' --component programs");
  ASSERT_EQ(installed.code, 0) << installed.output;
  fs::create_directory(dir_ / "work");
  const fs::path share = prefix / "share";
  for (const char* program :
       {"loader", "scroller", "radplay", "opl2render", "radbuild", "advert"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(fs::exists(prefix / "bin" / program));
    EXPECT_TRUE(fs::exists(share / "man" / "man1" / (std::string(program) + ".1")));
    EXPECT_TRUE(fs::exists(share / "bash-completion" / "completions" / program));
    const test::ShellResult version = run(std::string(program) + " --version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.output, std::string(program) + " " + BBSADS_VERSION + "\n");
  }
  EXPECT_EQ(test::slurp(share / "bbsads" / "tune.rad"),
            test::slurp(fs::path(TEST_BINARY_DIR) / "bin" / "tune.rad"));
  if (fs::exists(fs::path(TEST_BINARY_DIR) / "dos" / "LOADER.COM")) {
    for (const char* com : {"LOADER.COM", "SCROLLER.COM", "RADPLAY.COM"}) {
      EXPECT_EQ(test::slurp(share / "bbsads" / "dos" / com),
                test::slurp(fs::path(TEST_BINARY_DIR) / "dos" / com))
          << com;
    }
  }

  EXPECT_EQ(run("loader --headless --key-at 1 --quiet").code, 0);
  EXPECT_EQ(run("radplay '" + (share / "bbsads" / "tune.rad").string() + "' --info").code, 0);
  ASSERT_EQ(run("advert --new x.toml").code, 0);
  EXPECT_EQ(run("scroller --headless --key-at 1 --quiet --advert x.toml").code, 0);
#ifdef WITH_VIDEO_CAPTURE
  // The video module from the prefix's library folder, none being beside the program.
  EXPECT_FALSE(fs::exists(prefix / "bin" / "bbsads_video.so"));
  const test::ShellResult video = run("loader --headless --key-at 0.2 --quiet --video v.mp4");
  EXPECT_EQ(video.code, 0) << video.output;
  EXPECT_GT(fs::file_size(dir_ / "work" / "v.mp4"), 0u);
#endif
  // advert --web starts from the installed page, and says where it looked when there is none.
  const test::ShellResult web = run("advert x.toml --web web");
  EXPECT_EQ(web.code, 1);
  EXPECT_EQ(web.output.rfind(
                "advert: " + (share / "bbsads" / "web").string() + ": no built web page there", 0),
            0u)
      << web.output;
  if (test::shell("command -v man").code == 0) {
    const test::ShellResult page =
        run("MANWIDTH=80 man -l '" + (share / "man" / "man1" / "advert.1").string() + "' | cat");
    EXPECT_EQ(page.code, 0);
    EXPECT_NE(page.output.find("--site-url"), std::string::npos) << page.output;
  }
}

}  // namespace
