// The advert tool on a terminal: its check shows the banner in the banner's colours.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(AdvertOnATerminal, TheCheckShowsTheBannerInItsColours) {
  const std::string binary = std::string(TEST_BINARY_DIR) + "/bin/advert";
  const std::string board = std::string(TEST_SOURCE_DIR) + "/assets/tuh.advert.toml";
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("NO_COLOR");
    unsetenv("COLORTERM");
    execl(binary.c_str(), binary.c_str(), board.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) seen.append(buf, n);
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_NE(seen.find(board + ": ok\r\n"), std::string::npos) << seen;
  // The frame's dark grey, cyan and light cyan, then the board's name.
  EXPECT_NE(seen.find("\x1b[90;40m\xe2\x94\x80\x1b[36;40m\xe2\x94\x80\x1b[96;40m\xe2\x94\x80 tuh "),
            std::string::npos)
      << seen;
}

}  // namespace
