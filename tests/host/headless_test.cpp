// The programs end to end through the headless host: command line, captures, exit codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/options.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"

namespace {

using test::slurp;

namespace fs = std::filesystem;

using Result = test::ShellResult;

// The string is joined straight onto the bin directory, so its first word names the program:
// "loader --help" runs TEST_BINARY_DIR/bin/loader with --help.
Result run(const std::string& args) {
  return test::shell(std::string(TEST_BINARY_DIR) + "/bin/" + args);
}

// The fixture supplies dir_ and path(), so the files a test names through path() lie in a folder
// of its own.
class Headless : public test::InFreshDir<> {};

// These cases run the real program, since the exit code and the printed line are what is tested;
// the two tests after this one call host::parse_options in the test's own process.
TEST(CommandLine, BadOptionsAreOneLineErrorsWithExitCode2) {
  // Each entry follows "loader --headless ", so some are wrong only in company: --terminal
  // conflicts with the --headless already given, while --video-size 640x480 and --terminal-size
  // 80x25 are well formed but lack the option they need. 641x480 fails for its odd width even with
  // --video there.
  const char* bad[] = {"--frobnicate",
                       "--key-at",
                       "--key-at abc",
                       "--heap -5",
                       "--heap 9999999",
                       "--png-at 1",
                       "--png x%s.png",
                       "--filter blurry",
                       "--scale 0",
                       "--headless=1",
                       "--video x.avi",
                       "--video-size 641x480 --video x.mp4",
                       "--video-size 640x480",
                       "--terminal",
                       "--terminal-size 80x25",
                       "--terminal=16"};
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    const Result r = run(std::string("loader --headless ") + args);
    EXPECT_EQ(r.code, 2);
    // Exactly one newline means one complete line: an unfinished line gives 0, and a usage text
    // after the error gives more than 1.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(r.output.rfind("loader: ", 0), 0u) << r.output;
  }
}

TEST(CommandLine, ParsesListsAndValues) {
  const char* argv[] = {"loader", "--headless",      "--key-at=1.5", "--key-at", "3,4",
                        "--png",  "f%d.png",         "--png-at",     "all",      "--heap",
                        "64000",  "--no-sound-chip", "--filter",     "nearest"};
  const host::ParseResult r = host::parse_options(static_cast<int>(std::size(argv)), argv);
  ASSERT_EQ(r.error, "");
  // A repeated --key-at adds to the list instead of replacing it: "1.5" and then "3,4" give three
  // times, in the order given.
  EXPECT_EQ(r.options.key_at_seconds, (std::vector<double>{1.5, 3, 4}));
  EXPECT_TRUE(r.options.png_all);
  EXPECT_EQ(r.options.pc.heap_bytes, 64000u);
  EXPECT_FALSE(r.options.pc.sound_chip);
  EXPECT_EQ(r.options.filter, host::Filter::nearest);
}

TEST(CommandLine, TheTerminalHostsOptions) {
  // The initial values are what the parser must yield for options left out, so the case with
  // --terminal alone checks the defaults. A rate of 0 has to be written out in a case, because
  // leaving it out expects 131072.
  struct Case {
    std::vector<const char*> args;
    std::string error;
    host::TerminalMode mode = host::TerminalMode::automatic;
    int columns = 0, rows = 0;
    long rate = 131072;
  };
  const Case cases[] = {
      {{"--terminal"}, ""},
      {{"--terminal=cp437", "--terminal-size", "80x25"}, "", host::TerminalMode::cp437, 80, 25},
      {{"--terminal=256", "--terminal-rate=0"}, "", host::TerminalMode::xterm256, 0, 0, 0},
      {{"--terminal=truecolor", "--terminal-size=200x60", "--terminal-rate", "9600"},
       "",
       host::TerminalMode::truecolor,
       200,
       60,
       9600},
      {{"--terminal=ansi"}, "--terminal: takes auto, truecolor, 256 or cp437, not 'ansi'"},
      {{"--terminal", "--terminal-size", "80"},
       "--terminal-size: needs COLUMNSxROWS, from 2x2 to 1000x1000, not '80'"},
      {{"--terminal", "--terminal-size", "1x25"},
       "--terminal-size: needs COLUMNSxROWS, from 2x2 to 1000x1000, not '1x25'"},
      {{"--terminal", "--terminal-rate", "-1"},
       "--terminal-rate: needs bytes a second, 0 for no limit, not '-1'"},
      {{"--terminal-size", "80x25"}, "--terminal-size: needs --terminal"},
      {{"--terminal-rate", "100"}, "--terminal-rate: needs --terminal"},
      {{"--terminal", "--headless"}, "--terminal: cannot run with --headless: they are two hosts"},
      {{"--terminal", "--advert", "-"},
       "--advert: - is standard input, where --terminal reads the keys"},
      {{"--terminal="}, "--terminal: needs MODE after '='"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"loader"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const host::ParseResult r = host::parse_options(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.error, c.error);
    // After an error only the message is compared; the remaining fields of such a case are unused
    // defaults.
    if (!c.error.empty()) continue;
    EXPECT_TRUE(r.options.terminal);
    EXPECT_EQ(r.options.terminal_mode, c.mode);
    EXPECT_EQ(r.options.terminal_columns, c.columns);
    EXPECT_EQ(r.options.terminal_rows, c.rows);
    EXPECT_EQ(r.options.terminal_rate, c.rate);
  }
}

TEST(CommandLine, HelpAndVersion) {
  const Result help = run("loader --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("--png-at"), std::string::npos);
  const Result version = run("loader --version");
  EXPECT_EQ(version.code, 0);
  // The blank after the name matters: an error line starts with "loader: " and would not match.
  EXPECT_EQ(version.output.rfind("loader ", 0), 0u);
}

TEST_F(Headless, TwoRunsGiveIdenticalFramesAndText) {
  for (const char* run_name : {"a", "b"}) {
    const std::string args = std::string("loader --headless --key-at 2 --png ") +
                             path(std::string(run_name) + "%d.png") + " --png-at 0.5,1.5 --text " +
                             path(std::string(run_name) + ".txt") + " --text-raw " +
                             path(std::string(run_name) + ".raw");
    ASSERT_EQ(run(args).code, 0);
  }
  int pngs = 0;
  // Every file of run a is compared with its partner from run b, the text and raw dumps as well as
  // the frames.
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    if (name[0] != 'a') continue;
    // Only the first letter differs between partners: a35.png is looked up as b35.png.
    const fs::path other = dir_ / ("b" + name.substr(1));
    ASSERT_TRUE(fs::exists(other)) << name;
    EXPECT_EQ(slurp(e.path()), slurp(other)) << name;
    pngs += e.path().extension() == ".png";
  }
  // Two times were asked for, so two frames must exist; without this count the loop would also
  // pass if no frame had been written.
  EXPECT_EQ(pngs, 2);
  EXPECT_EQ(slurp(path("a.raw")).size(), 4000u);
}

TEST_F(Headless, PngIsIndexedWithTheDacAsPaletteAndThePixelAspect) {
  ASSERT_EQ(run("loader --headless --key-at 1 --png " + path("f.png") + " --png-at 0.5").code, 0);
  const std::string png = slurp(path("f.png"));
  ASSERT_GT(png.size(), 1000u);
  // find gives the place of a chunk's type, and its data starts 4 bytes later. In IHDR the width
  // and height take 8 bytes, which puts the bit depth at 4 + 8 = 12 and the colour type at 13.
  const std::size_t ihdr = png.find("IHDR");
  ASSERT_NE(ihdr, std::string::npos);
  EXPECT_EQ(png[ihdr + 12], 8);  // bit depth
  EXPECT_EQ(png[ihdr + 13], 3);  // colour type: palette
  const std::size_t plte = png.find("PLTE");
  // A missing chunk must stop the test here, since the offsets below are added to this position
  // and would wrap round from npos.
  ASSERT_NE(plte, std::string::npos);
  // Entry 255 of the loader's palette is (43, 3, 0): widened to (175, 12, 0).
  EXPECT_EQ(static_cast<unsigned char>(png[plte + 4 + 3 * 255]), (43 << 2) | (43 >> 4));
  // Both components widen by the same rule: 43 gives 172 | 2 = 174, and 3 gives 12 | 0 = 12.
  // Palette entries are three bytes each, so entry 255 starts 765 bytes into the data.
  EXPECT_EQ(static_cast<unsigned char>(png[plte + 4 + 3 * 255 + 1]), 12);
  const std::size_t phys = png.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  // The two densities are 4-byte big-endian numbers, so their low bytes lie at 4 + 3 = 7 and 8 + 3
  // = 11 from the type.
  EXPECT_EQ(png[phys + 7], 6);   // 6 pixels a unit across
  EXPECT_EQ(png[phys + 11], 5);  // 5 down: each pixel 1.2 times as tall as wide
}

TEST_F(Headless, HeapExhaustionPassesExitCode203Through) {
  const Result r = run("loader --headless --heap 100000 --text-raw " + path("t.raw"));
  // The program's own code must arrive unchanged as the exit status, and the message must name it
  // too.
  EXPECT_EQ(r.code, 203);
  EXPECT_NE(r.output.find("203"), std::string::npos);
}

}  // namespace

namespace {

// The key is set for 86400 s, a whole day of the program's time, so that it does not end the run
// before the signal comes.
TEST_F(Headless, ATerminationSignalEndsThroughTheExitChainAndLeavesNoFile) {
  // Signalled once the capture has grown under its temporary name: the program is running.
  const test::SignalledRun r =
      test::signal_once_writing({std::string(TEST_BINARY_DIR) + "/bin/loader", "--headless",
                                 "--key-at", "86400", "--wav", path("cut.wav")},
                                dir_, 100000, 200);
  // Without this check an empty folder could also mean that the capture was never begun.
  EXPECT_TRUE(r.grew);
  // 143 is 128 + 15, the number of SIGTERM.
  EXPECT_EQ(r.code, 143);
  EXPECT_TRUE(fs::is_empty(dir_));  // a capture cut short is not kept, nor its temporary file
}

}  // namespace
