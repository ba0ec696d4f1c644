// radplay end to end: the built tool run on small module files written here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pc/host.h"
#include "radplay/radplay_program.h"
#include "tests/rad/module_builder.h"
#include "tests/support/files.h"
#include "tests/support/test_dir.h"

using namespace radtest;
namespace fs = std::filesystem;

namespace {

using test::slurp;

const fs::path kTool = fs::path(TEST_BINARY_DIR) / "bin" / "radplay";
// Its tests' build, which reads the test settings (host/test_setting.h).
const fs::path kTestBuild = fs::path(TEST_BINARY_DIR) / "tests" / "bin" / "radplay";

// What one run left behind. The -1 equals none of the exit codes the tests expect.
struct Result {
  int exit_code = -1;
  std::string out, err;
};

class Radplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTool)) GTEST_SKIP() << "radplay is not built";
    dir_ = test::fresh_test_dir("radplay");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a module and returns its path. The stream is a temporary, closed at the end of its
  // statement, so the bytes are on disk before the tool is run on them.
  fs::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path path(const std::string& name) const { return dir_ / name; }

  Result run(const std::string& arguments, const std::string& environment = "",
             const fs::path& tool = kTool) {
    const std::string command = environment + "'" + tool.string() + "' " + arguments + " >'" +
                                (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() +
                                "' </dev/null";
    const int status = std::system(command.c_str());
    Result r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir_ / "out");
    r.err = slurp(dir_ / "err");
    return r;
  }
  std::string q(const fs::path& p) const { return "'" + p.string() + "'"; }

  fs::path dir_;
};

// Flags 82h mean a description, the 50 Hz timer and speed 2. The description is written as two
// literals because a "b" directly after \x01 would be read as another hex digit; byte 01h starts
// its second line. Order 80h jumps back to position 0, so the tune repeats. Instrument numbers 1
// and 4 leave a gap.
const Module kTune{.flags = 0x82,
                   .description = std::string("Test tune\x01"
                                              "by Nobody"),
                   .instruments = {{1, kOrgan}, {4, kBell}},
                   .orders = {0, 1, 0x80},
                   .patterns = {{0, {{0, {ev(0, A4, 1), ev(1, E4, 4)}}, {2, {ev(0, OFF)}}}},
                                {1, {{0, {ev(0, C4, 1), fx(1, 13, 0)}}}}}};

// The sample count of a WAV file's data chunk (16-bit mono).
std::size_t wav_samples(const std::string& wav) {
  // The size follows the tag as four bytes, lowest first, and is halved because a sample takes two
  // bytes. A file without a complete tag and size counts as 0 samples.
  const std::size_t at = wav.find("data");
  if (at == std::string::npos || at + 8 > wav.size()) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(wav.data() + at + 4);
  return (b[0] | b[1] << 8 | b[2] << 16 | std::size_t{b[3]} << 24) / 2;
}

TEST_F(Radplay, RejectsBadFilesWithOneLineNamingTheFaultAndItsOffset) {
  auto bad_signature = kTune.bytes();
  bad_signature[0] = 'X';
  auto bad_version = kTune.bytes();
  bad_version[16] = 0x20;
  auto truncated = kTune.bytes();
  truncated.resize(truncated.size() - 2);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"short", {'R', 'A', 'D'}, "file of 3 bytes ends inside the 18-byte header at offset 3"},
      {"signature", bad_signature, "bad signature (not \"RAD \") at offset 0 (0000h)"},
      {"version", bad_version, "bad version 20h (not 10h) at offset 16 (0010h)"},
      {"truncated", truncated, "pattern 1 line 0: event runs past the end at offset"},
      {"too long", std::vector<std::uint8_t>(70000, 0), "too big for a module: 70000 bytes"},
  };
  for (const Case& c : cases) {
    const Result r =
        run(q(file(std::string(c.name) + ".rad", c.bytes)) + " --wav " + q(path("out.wav")));
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
  }
  // A file far too long is named by its whole size, which it shows unread.
  const fs::path huge = path("huge.rad");
  std::ofstream(huge).close();
  fs::resize_file(huge, std::uintmax_t{60} << 20);
  const Result big = run(q(huge) + " --wav " + q(path("out.wav")));
  EXPECT_EQ(big.exit_code, 1);
  EXPECT_EQ(big.err, "radplay: " + huge.string() +
                         ": too big for a module: 62914560 bytes, at most 65535\n");
  const Result missing = run(q(path("no such file.rad")) + " --info");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
  const Result folder = run(q(dir_) + " --info");
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_NE(folder.err.find(": Is a directory\n"), std::string::npos) << folder.err;
  EXPECT_EQ(std::count(folder.err.begin(), folder.err.end(), '\n'), 1) << folder.err;
}

TEST_F(Radplay, InfoShowsWhatTheWalkFinds) {
  const Result r = run(q(file("tune.rad", kTune.bytes())) + " --info");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The fragments stop short of the offsets. "J0" is how the order entry 80h is shown, and the
  // last two list the lines that patterns 0 and 1 store.
  for (const char* expected : {
           "flags:       82h, description, initial speed 2",
           "timer:       50 Hz",
           "description:\n  Test tune\n  by Nobody\n",
           "instruments: 2\n   1 at    ",
           "   4 at    ",
           "order list:  3 entries at ",
           "    0:   0   1 J0 ",
           "   0 at ",
           " 2 stored lines: 0 2\n",
           " 1 stored lines: 0\n",
       }) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n--- in ---\n" << r.out;
  }
}

TEST_F(Radplay, WarnsAboutWhatThePlayerToleratesAndPlaysIt) {
  Module m = kTune;
  // The module has no pattern 40, and 82h at position 2 jumps to position 2, that is, to itself.
  // Both are only warnings: the exit code stays 0.
  m.orders = {0, 40, 0x82};
  const Result r =
      run(q(file("odd.rad", m.bytes())) + " --wav " + q(path("odd.wav")) + " --seconds 1");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: order position 1 names pattern 40"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: order position 2 leads into a cycle"), std::string::npos) << r.err;
}

TEST_F(Radplay, RendersTheAskedLengthTheSameEveryTime) {
  const fs::path tune = file("tune.rad", kTune.bytes());
  const Result a = run(q(tune) + " --wav " + q(path("a.wav")) + " --seconds 2 --opl-log " +
                       q(path("a.log")) + " --vgm " + q(path("a.vgm")));
  // The second run leaves out the log and the VGM file, so equal WAV files also show that writing
  // those does not change the sound.
  const Result b = run(q(tune) + " --wav " + q(path("b.wav")) + " --seconds 2");
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const std::string wav = slurp(path("a.wav"));
  // Two seconds from power-on, then the exit hook's reset (214 writes of about 30 us).
  const std::size_t samples = wav_samples(wav);
  EXPECT_GE(samples, 2u * 49716);
  // The margin is a hundredth of a second, 497 samples; 214 writes of 30 us take about 6.4 ms, or
  // 319 samples.
  EXPECT_LE(samples, 2u * 49716 + 49716 / 100);
  EXPECT_EQ(wav, slurp(path("b.wav")));
  const std::string log = slurp(path("a.log"));
  // The log closes with the sample at which the render ended, which has to agree with the WAV
  // file's length.
  EXPECT_NE(log.find("END " + std::to_string(samples)), std::string::npos)
      << log.substr(log.size() - 40);
  EXPECT_EQ(slurp(path("a.vgm")).substr(0, 4), "Vgm ");
}

TEST_F(Radplay, LoopsEndWhereTheOrderListComesBack) {
  // Pattern 0 lasts 64 lines of 2 ticks, pattern 1 one line with a break (3 ticks), then the
  // jump to position 0 ends the pass: 131 ticks at 50.0055 Hz after the chip test.
  const fs::path tune = file("tune.rad", kTune.bytes());
  const Result one = run(q(tune) + " --wav " + q(path("one.wav")) + " --loops 1");
  const Result two = run(q(tune) + " --wav " + q(path("two.wav")) + " --loops 2");
  ASSERT_EQ(one.exit_code, 0) << one.err;
  ASSERT_EQ(two.exit_code, 0) << two.err;
  // About 130242 samples, or 2.6 s.
  const double pass_samples = 131 * 49716 / 50.0055;
  const double one_samples = static_cast<double>(wav_samples(slurp(path("one.wav"))));
  const double two_samples = static_cast<double>(wav_samples(slurp(path("two.wav"))));
  // Subtracting the two lengths cancels what both runs share, the chip test before the tune and
  // the reset after it, and leaves exactly one pass.
  EXPECT_NEAR(two_samples - one_samples, pass_samples, 60);
  EXPECT_GT(one_samples, pass_samples);
  EXPECT_LT(one_samples, pass_samples + 0.2 * 49716);  // the chip test and the start-up
}

// One note, then silence: 5 entries of a pattern of 64 lines of 256 ticks at the slow timer's
// 18.2 Hz, a pass of 4500 s (the render stopped at 3600 s whatever --loops asked for).
const Module kLongPass{.flags = 0x40,
                       .instruments = {{1, kOrgan}},
                       .orders = {0, 0, 0, 0, 0},
                       .patterns = {{0, {{0, {ev(0, A4, 1)}}}}}};

// Reads the sample number after the last "END " of a log. A log without one gives 0, which the
// length check then fails.
std::uint64_t log_end(const std::string& log) {
  const std::size_t at = log.rfind("END ");
  return at == std::string::npos ? 0 : std::stoull(log.substr(at + 4));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro and Clang through __has_feature, which not every
// compiler has, hence the separate branches.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST_F(Radplay, LoopsRenderEveryPassHoweverLongItLasts) {
  if (kSanitized) GTEST_SKIP() << "an hour and a quarter of music: left to the optimised build";
  // Only the log is asked for: a WAV file of this length would take over 400 MB.
  const Result r =
      run(q(file("long.rad", kLongPass.bytes())) + " --loops 1 --opl-log " + q(path("long.log")));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Five entries of 64 lines of 14.06 s, the first line played as the module starts.
  const double seconds = log_end(slurp(path("long.log"))) / 49716.0;
  // A speed of 0 makes a line last 256 ticks, and the slow timer divides its clock by 65536: 256 /
  // 18.2065 Hz = 14.06 s.
  const double line_seconds = 256 / (1193181.67 / 65536);
  // 319 lines of 14.06 s are about 4485 s.
  EXPECT_NEAR(seconds, (5 * 64 - 1) * line_seconds, 1.0);
}

TEST_F(Radplay, TheLimitOfARenderIsOneLineForSecondsAndForLoops) {
  const std::string limit = "a render or play lasts at most 24 hours (86400 s)";
  const fs::path tune = file("long.rad", kLongPass.bytes());
  const Result seconds = run(q(tune) + " --seconds 86400.5 --wav " + q(path("a.wav")));
  EXPECT_EQ(seconds.exit_code, 2);
  EXPECT_EQ(seconds.err, "radplay: --seconds: " + limit + ", not '86400.5'\n");
  // The passes of --loops are found only as they are played: the run stops at the limit (made
  // short here by a test setting of the tests' build) and writes nothing.
  const std::string short_limit = "BBSADS_TEST_LOOPS_LIMIT_SECONDS=100 ";
  const Result loops =
      run(q(tune) + " --loops 2 --wav " + q(path("b.wav")), short_limit, kTestBuild);
  EXPECT_EQ(loops.exit_code, 2);
  EXPECT_EQ(loops.err,
            "radplay: " + tune.string() + ": --loops 2: " + limit + "; 0 of 2 passes fit in it\n");
  EXPECT_FALSE(fs::exists(path("a.wav")));
  EXPECT_FALSE(fs::exists(path("b.wav")));
  // radplay itself reads no test setting: a pass of the short tune fits in its day.
  const Result released =
      run(q(file("tune.rad", kTune.bytes())) + " --loops 1 --wav " + q(path("c.wav")),
          "BBSADS_TEST_LOOPS_LIMIT_SECONDS=0.001 ");
  EXPECT_EQ(released.exit_code, 0) << released.err;
  EXPECT_TRUE(fs::exists(path("c.wav")));
}

TEST_F(Radplay, WithoutASoundDeviceSaysSoInOneLineOfItsOwn) {
  // ALSA finds no card on a machine without one and reports it in lines of its own, which are
  // kept quiet; radplay's line says it.
  const Result r =
      run("--seconds 0.3 " + q(file("tune.rad", kTune.bytes())), "SDL_AUDIODRIVER=alsa ");
  // These two outcomes say nothing about the message under test, so they skip. Exit code 3 is the
  // one for a device that cannot be opened.
  if (r.exit_code == 0) GTEST_SKIP() << "this machine has a sound device";
  if (r.exit_code == 2) GTEST_SKIP() << "radplay is built without the sound device";
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err.rfind("radplay: no sound device: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(Radplay, StandardOutputThatCannotBeWrittenIsAnError) {
  const fs::path tune = file("tune.rad", kTune.bytes());
  // /dev/full refuses every write with "No space left on device". The command is built here
  // because run() sends standard output to a file.
  for (const std::string& args :
       std::vector<std::string>{"--help", "--version", q(tune) + " --info"}) {
    SCOPED_TRACE(args);
    const std::string command =
        "'" + kTool.string() + "' " + args + " >/dev/full 2>'" + path("err").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(slurp(path("err")),
              "radplay: cannot write standard output: No space left on device\n");
  }
}

TEST_F(Radplay, PlaysLiveForTheAskedTime) {
  // SDL's dummy driver takes the samples at the real rate, like a sound card.
  const Result r =
      run("--seconds 0.3 " + q(file("tune.rad", kTune.bytes())), "SDL_AUDIODRIVER=dummy ");
  // Exit code 2 also stands for a wrong command line, so the message has to match as well before
  // the test is skipped.
  if (r.exit_code == 2 && r.err.find("built without the sound device") != std::string::npos) {
    GTEST_SKIP() << "radplay is built without the sound device";
  }
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The time on the progress line (the command line's and the web page's) is rounded to tenths
// before the minutes are split off.
TEST(RadplayPosition, TheTimeIsRoundedToTenthsBeforeTheMinutes) {
  const pc::Time play_time = pc::ms_to_time(1000);
  // The tune starts at 1000 ms, which is taken off first: 60960 leaves 59.96 s, which rounds to
  // 60.0 and shows as 1:00.0, where splitting first would give 0:60.0. Minutes run on past 59,
  // with no hours.
  const std::pair<double, const char*> cases[] = {
      {1000, "0:00.0"},   {6340, "0:05.3"},   {60960, "1:00.0"},    {61040, "1:00.0"},
      {120949, "1:59.9"}, {120960, "2:00.0"}, {3601000, "60:00.0"},
  };
  for (const auto& [ms, time] : cases) {
    const std::string line = radplay_position(pc::time_to_seconds(pc::ms_to_time(ms) - play_time));
    // The time is the last word of the line.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), time) << ms << " ms: " << line;
  }
}

TEST_F(Radplay, CommandLine) {
  const Result help = run("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: radplay FILE"), std::string::npos);
  const Result version = run("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("radplay ", 0), 0u) << version.out;
  // Wrong usage exits with 2, a file that cannot be played with 1. The test creates no x.rad, so a
  // 2 below also shows that the arguments are judged before the file is opened.
  EXPECT_EQ(run("").exit_code, 2);
  EXPECT_EQ(run("--bogus x.rad").exit_code, 2);
  EXPECT_EQ(run("x.rad --seconds -1 --wav y.wav").exit_code, 2);
  // --seconds and --loops each set the length, so they exclude each other.
  EXPECT_EQ(run("x.rad --seconds 1 --loops 1 --wav y.wav").exit_code, 2);
}

}  // namespace
