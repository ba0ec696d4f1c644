// The terminal host end to end, in tmux: a pane of a known size runs a program with --terminal,
// and its screen is read back with capture-pane -e. The program runs in real time, so a capture
// shows some refresh of the first seconds: what is checked holds for every one of them (the
// noise's greys over the whole picture, the figure's red in the middle, black around), then a
// key, the closing text and the exit code, and that every ending puts the terminal back. Then
// the same host on a file and a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/terminal/cells.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string bin(const std::string& program) {
  return std::string(TEST_BINARY_DIR) + "/bin/" + program;
}

// A tmux server of its own (its own socket), with one pane of columns x rows that stays after
// its command ends. The command runs under sh, which notes the terminal's modes before and
// after and the program's exit code in the folder, then stays (a dead pane loses its screen).
class Pane {
 public:
  Pane(const fs::path& dir, int columns, int rows, const std::string& program_command,
       const std::string& environment = "")
      : dir_(dir), columns_(columns), rows_(rows) {
    socket_ = "bbsads-terminal-" + std::to_string(getpid()) + "-" + std::to_string(next_++);
    std::ofstream(dir / "tmux.conf") << "set -g remain-on-exit on\nset -g status off\n";
    const std::string script = "stty -a > " + quoted((dir / "stty.before").string()) + "; " +
                               program_command + "; echo $? > " +
                               quoted((dir / "status").string()) + "; stty -a > " +
                               quoted((dir / "stty.after").string()) + "; sleep 60";
    tmux("-f " + quoted((dir / "tmux.conf").string()) + " new-session -d -x " +
         std::to_string(columns) + " -y " + std::to_string(rows) + " " + environment + " " +
         quoted("exec sh -c " + quoted(script)));
  }
  ~Pane() { tmux("kill-server"); }

  test::ShellResult tmux(const std::string& args) const {
    return test::shell("tmux -L " + socket_ + " " + args);
  }
  std::string capture() const { return tmux("capture-pane -e -p").output; }
  test::TermScreen screen() const {
    test::TermScreen s(columns_, rows_);
    s.feed(capture());
    return s;
  }
  std::string format(const std::string& f) const {
    std::string out = tmux("display -p " + quoted(f)).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  void keys(const std::string& k) const { tmux("send-keys " + k); }
  void hang_up() const { tmux("kill-server"); }

  // The pid of the program: the child of the pane's shell.
  pid_t program_pid() const {
    const std::string shell = format("#{pane_pid}");
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string pid, name, state, ppid;
      if (stat >> pid >> name >> state >> ppid && ppid == shell) return std::stoi(pid);
    }
    return 0;
  }

  // Waits up to `limit` for the exit code; -1 when it did not come.
  int status(std::chrono::milliseconds limit = 10s) const {
    for (auto waited = 0ms; waited < limit; waited += 50ms) {
      std::ifstream in(dir_ / "status");
      int code = -1;
      if (in >> code) return code;
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
  // Waits until the screen shows something other than blanks on the default colours.
  bool wait_for_picture(std::chrono::milliseconds limit = 10s) const {
    for (auto waited = 0ms; waited < limit; waited += 100ms) {
      if (capture().find("\u2580") != std::string::npos ||
          capture().find("\u2584") != std::string::npos)
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // The terminal is as it was: the main screen, the cursor shown, the modes of the start.
  void expect_put_back() const {
    EXPECT_EQ(format("#{alternate_on}"), "0");
    EXPECT_EQ(format("#{cursor_flag}"), "1");
    EXPECT_EQ(test::slurp(dir_ / "stty.after"), test::slurp(dir_ / "stty.before"));
  }

 private:
  fs::path dir_;
  int columns_, rows_;
  std::string socket_;
  static inline int next_ = 0;
};

bool grey(std::uint32_t c) {
  const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
  return std::max({r, g, b}) - std::min({r, g, b}) <= 12;
}
bool reddish(std::uint32_t c) {
  const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
  return r > g + 8 && r > b + 8;
}

// What a loader picture shows at any time: black around it; inside, grey noise and red (the
// balls and the strip's letters); the figure's red in the middle, none in the top rows.
void expect_loader_picture(const test::TermScreen& s, bool noise_visible) {
  const host::terminal::Layout l = host::terminal::fit_picture(s.columns(), s.rows());
  int red_middle = 0, red_top = 0, not_black = 0, other = 0;
  for (int row = 0; row < s.rows(); ++row) {
    for (int column = 0; column < s.columns(); ++column) {
      std::uint32_t dots[2];
      ASSERT_TRUE(s.dots(column, row, dots[0], dots[1])) << column << "," << row;
      const bool inside =
          column >= l.left && column < l.left + l.width && row >= l.top && row < l.top + l.height;
      for (const std::uint32_t d : dots) {
        if (!inside) {
          EXPECT_EQ(d, 0u) << "around the picture at " << column << "," << row;
          continue;
        }
        not_black += d != 0;
        if (reddish(d)) {
          // The figure turns about the middle: within the middle three fifths of the width,
          // below the top tenth.
          const bool middle = column >= l.left + l.width / 5 && column < l.left + 4 * l.width / 5;
          red_middle += middle;
          red_top += row < l.top + l.height / 10;
        } else if (!grey(d)) {
          if (other++ < 5)
            ADD_FAILURE() << std::hex << d << std::dec << " at " << column << "," << row;
        }
      }
    }
  }
  EXPECT_GE(red_middle, 4) << "the figure";
  EXPECT_EQ(red_top, 0) << "red in the top rows";
  EXPECT_EQ(other, 0) << "dots neither grey nor red";
  if (noise_visible) {
    EXPECT_GT(not_black, l.width * l.height) << "the noise";
  }
}

// The loader's strip crawls along the bottom in red letters: over a few captures, its rows show
// red where the rows above the figure's lowest reach show none from it.
void expect_strip_text(const Pane& pane, int columns, int rows) {
  const host::terminal::Layout l = host::terminal::fit_picture(columns, rows);
  // The strip's letters are in pixel rows 191 to 199.
  const int first = l.top + 190 * l.height / 200, last = l.top + l.height - 1;
  bool seen = false;
  for (int tries = 0; tries < 20 && !seen; ++tries) {
    const test::TermScreen s = pane.screen();
    for (int row = first; row <= last && !seen; ++row) {
      for (int column = l.left; column < l.left + l.width && !seen; ++column) {
        std::uint32_t top = 0, bottom = 0;
        if (s.dots(column, row, top, bottom)) seen = reddish(top) || reddish(bottom);
      }
    }
    if (!seen) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(seen) << "no red letters in rows " << first << "-" << last;
}

// The loader's banner: its text, in its colours, where the program was started.
void expect_banner(const test::TermScreen& s) {
  const std::string line = s.text(0);
  EXPECT_NE(line.find("tuh"), std::string::npos) << line;
  EXPECT_NE(line.find("555.555.0137"), std::string::npos) << line;
  EXPECT_EQ(line.find("\u2580"), std::string::npos) << line;
  bool coloured = false;
  for (int c = 0; c < s.columns(); ++c)
    coloured = coloured || s.at(c, 0).fg.kind != test::TermColor::none;
  EXPECT_TRUE(coloured);
}

class TerminalInTmux : public test::InFreshDir<> {
 protected:
  void SetUp() override {
    InFreshDir::SetUp();
    if (test::shell("tmux -V").code != 0) GTEST_SKIP() << "tmux is not installed";
  }
};

struct LoaderCase {
  const char* name;
  std::string options;
  std::string environment;
  int columns, rows;
  bool noise_visible;  // in 16 colours the noise's mean greys are mostly black
  bool strip_visible;  // at 80x25 in 16 colours the strip's thin letters mostly fall to grey
};

// The board's terminal takes code page 437 bytes, which tmux does not: a filter turns them into
// UTF-8 on their way.
const char* const kFromCp437 =
    " | python3 -c 'import os\nwhile b := os.read(0, 65536): os.write(1, "
    "b.decode(\"cp437\").encode())'";

const LoaderCase kLoaderCases[] = {
    {"truecolor", "--terminal", "-e COLORTERM=truecolor", 100, 30, true, true},
    {"xterm256", "--terminal=256", "", 80, 25, true, true},
    {"cp437", "--terminal=cp437", "", 80, 25, false, false},
    {"cp437_120x40", "--terminal=cp437 --terminal-size 120x40", "", 120, 40, false, true},
};

class LoaderInTmux : public TerminalInTmux, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderInTmux, ShowsTheFigureOverTheNoiseAndAKeyEndsItWithTheBanner) {
  const LoaderCase& c = GetParam();
  const std::string command = bin("loader") + " " + c.options + " --nosound" +
                              (std::string(c.name).rfind("cp437", 0) == 0 ? kFromCp437 : "");
  const Pane pane(dir_, c.columns, c.rows, command, c.environment);
  ASSERT_TRUE(pane.wait_for_picture());
  std::this_thread::sleep_for(1500ms);  // the figure spreads out from the middle
  expect_loader_picture(pane.screen(), c.noise_visible);
  if (c.strip_visible) expect_strip_text(pane, c.columns, c.rows);
  pane.keys("x");
  EXPECT_EQ(pane.status(), 0);
  expect_banner(pane.screen());
  pane.expect_put_back();
}

INSTANTIATE_TEST_SUITE_P(EachMode, LoaderInTmux, ::testing::ValuesIn(kLoaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalInTmux, ThePictureFollowsTheTerminalsSize) {
  const Pane pane(dir_, 80, 25, bin("loader") + " --terminal=256 --nosound");
  ASSERT_TRUE(pane.wait_for_picture());
  pane.tmux("resize-window -x 120 -y 40");
  // 40 rows: 107 columns from the seventh; the first picture after the change clears the rest.
  bool fitted = false;
  for (int tries = 0; tries < 50 && !fitted; ++tries) {
    std::this_thread::sleep_for(100ms);
    test::TermScreen s(120, 40);
    s.feed(pane.capture());
    std::uint32_t top = 0, bottom = 0;
    fitted = s.dots(5, 39, top, bottom) && top == 0 && s.dots(6, 39, top, bottom) && top != 0 &&
             s.dots(112, 39, top, bottom) && top != 0 && s.dots(113, 0, top, bottom) && top == 0;
  }
  EXPECT_TRUE(fitted);
  pane.keys("q");
  EXPECT_EQ(pane.status(), 0);
}

TEST_F(TerminalInTmux, TheScrollerAndItsClosingLines) {
  const Pane pane(dir_, 90, 28, bin("scroller") + " --terminal=256 --nosound");
  ASSERT_TRUE(pane.wait_for_picture());
  pane.keys("Enter");
  EXPECT_EQ(pane.status(), 0);
  const test::TermScreen s = pane.screen();
  std::string text;
  for (int row = 0; row < s.rows(); ++row) text += s.text(row) + "\n";
  EXPECT_EQ(text.find("\u2580"), std::string::npos) << text;
  EXPECT_NE(text.find_first_not_of(" \n"), std::string::npos) << "no closing lines";
  pane.expect_put_back();
}

TEST_F(TerminalInTmux, AHangUpEndsTheRunWithTheCodeOfSighup) {
  // The shell ignores the hang-up so that it lives to note the program's code; the program
  // takes the signal as its own.
  const Pane pane(dir_, 80, 25, "trap '' HUP; " + bin("loader") + " --terminal=256 --nosound");
  ASSERT_TRUE(pane.wait_for_picture());
  pane.hang_up();
  EXPECT_EQ(pane.status(), 129);
}

TEST_F(TerminalInTmux, TheEndOfStandardInputEndsTheRunWithZero) {
  const Pane pane(dir_, 80, 25, "sleep 1 | " + bin("loader") + " --terminal=256 --nosound");
  ASSERT_TRUE(pane.wait_for_picture());
  EXPECT_EQ(pane.status(), 0);
  EXPECT_EQ(pane.capture().find("\u2580"), std::string::npos);  // no banner: nobody is there
  pane.expect_put_back();
}

TEST_F(TerminalInTmux, ASignalEndsTheRunAndPutsTheTerminalBack) {
  const Pane pane(dir_, 80, 25, bin("loader") + " --terminal=256 --nosound");
  ASSERT_TRUE(pane.wait_for_picture());
  const pid_t pid = pane.program_pid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(pane.status(), 143);
  pane.expect_put_back();
}

TEST_F(TerminalInTmux, ACrashPutsTheTerminalBackToo) {
  const Pane pane(dir_, 80, 25, "ulimit -c 0; " + bin("loader") + " --terminal=256 --nosound");
  ASSERT_TRUE(pane.wait_for_picture());
  const pid_t pid = pane.program_pid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGSEGV);
  EXPECT_EQ(pane.status(), 128 + SIGSEGV);  // the signal still ends the process
  pane.expect_put_back();
}

// Without a terminal: a file or a pipe as standard output, a pipe as standard input.
class TerminalOnFiles : public test::InFreshDir<> {};

TEST_F(TerminalOnFiles, AnAdvertsBannerInCodePage437AsABoardsScreenHasIt) {
  // The closing text as a board's terminal takes it: code page 437 bytes, CR LF. Standard input
  // stays open until the run has ended, so that the key at 1 s ends it however slow the build,
  // never the end of the input.
  const std::string done = quoted(path("done"));
  const test::ShellResult r = test::shell(
      "(while [ ! -e " + done + " ]; do sleep 0.05; done) | { " + bin("loader") +
      " --terminal=cp437 --key-at 1 --nosound --advert " +
      quoted(std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml") + " > " +
      quoted(path("out")) + "; echo $? > " + quoted(path("code")) + "; touch " + done + "; }");
  ASSERT_EQ(test::slurp(path("code")), "0\n") << r.output;
  const std::string out = test::slurp(path("out"));
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J\x1b[?25l", 0), 0u);  // the start: no alternate screen
  EXPECT_NE(out.find("\xDF"), std::string::npos);
  EXPECT_EQ(out.find("\xE2\x96\x80"), std::string::npos);  // no UTF-8
  const std::size_t end = out.rfind("\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
  ASSERT_NE(end, std::string::npos);
  const std::string banner = out.substr(end);
  EXPECT_NE(banner.find("the wormhole"), std::string::npos);
  EXPECT_NE(banner.find("\xC4"), std::string::npos);  // the line, as its byte
  EXPECT_EQ(banner.substr(banner.size() - 2), "\r\n");
}

TEST_F(TerminalOnFiles, AFailedWriteIsOneLineAndAClosedPipeTheCodeOfSigpipe) {
  const test::ShellResult full =
      test::shell("(: | " + bin("loader") + " --terminal --nosound > /dev/full)");
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.output, "loader: cannot write standard output: No space left on device\n");
  const test::ShellResult pipe =
      test::shell("sleep 1 | { " + bin("loader") + " --terminal --nosound; echo $? > " +
                  quoted(path("status")) + "; } | head -c 10 > /dev/null");
  EXPECT_EQ(test::slurp(path("status")), std::to_string(128 + SIGPIPE) + "\n") << pipe.output;
}

}  // namespace
