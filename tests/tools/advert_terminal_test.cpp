// The advert tool on a terminal: its check shows the banner in the banner's colours.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_run.h"

namespace {

TEST(AdvertOnATerminal, TheCheckShowsTheBannerInItsColours) {
  const std::string binary = std::string(TEST_BINARY_DIR) + "/bin/advert";
  const std::string board = std::string(TEST_SOURCE_DIR) + "/assets/tuh.advert.toml";
  const test::PtyRun run = test::run_on_pty({binary, board}, {"NO_COLOR", "COLORTERM"});
  const std::string& seen = run.output;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << seen;
  EXPECT_NE(seen.find(board + ": ok\r\n"), std::string::npos) << seen;
  // The frame's dark grey, cyan and light cyan, then the board's name.
  EXPECT_NE(seen.find("\x1b[90;40m\xe2\x94\x80\x1b[36;40m\xe2\x94\x80\x1b[96;40m\xe2\x94\x80 tuh "),
            std::string::npos)
      << seen;
}

}  // namespace
