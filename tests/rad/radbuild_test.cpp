// radbuild, the tune's builder, run as the build runs it: small scores in, module bytes or an
// error line out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rad/validate.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;

using Result = test::ShellResult;

// Each test works on three fixed paths in its own folder: the score it writes and the two outputs
// radbuild may write. build() must run before module(), which only reads back what that run left
// on disk.
class RadBuild : public testing::Test {
 protected:
  void SetUp() override {
    // A folder of each test's own: ctest runs the tests of this suite side by side.
    dir_ = fs::path(TEST_BINARY_DIR) / "radbuild_test" /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    score_ = dir_ / "song.score";
    cpp_ = dir_ / "song.cpp";
    rad_ = dir_ / "song.rad";
    // The folder outlives the test, so outputs of an earlier run could still be there. Without the
    // removal, a check that nothing was written would fail for no reason, and module() could
    // return old bytes. The score needs no removal, as build() overwrites it.
    fs::remove(cpp_);
    fs::remove(rad_);
  }

  Result build(const std::string& score) {
    // The temporary stream closes at the end of this statement, so the whole score is on disk
    // before the command starts.
    std::ofstream(score_) << score;
    const std::string command = std::string(RADBUILD_PATH) + " " + score_.string() + " --cpp " +
                                cpp_.string() + " --rad " + rad_.string();
    return test::shell(command);
  }

  std::vector<std::uint8_t> module() const {
    // A file that does not exist gives an empty vector rather than an error, so check the exit
    // code of build() first.
    std::ifstream f(rad_, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  fs::path dir_, score_, cpp_, rad_;
};

// A row of nine cells with one filled: its channel and its cell text.
std::string row(int line, int channel = -1, const std::string& cell = "") {
  char number[8];
  std::snprintf(number, sizeof number, "%02d", line);
  std::string r = number;
  // Channels count from 0. The default of -1 matches no column and leaves all nine cells empty, so
  // row(4) is "04" followed by nine "--- .." cells.
  for (int c = 0; c < 9; ++c) r += " | " + (c == channel ? cell : std::string("--- .."));
  return r + " |\n";
}

const std::string kHead =
    "speed 6\n"                                                      // line 1
    "instrument 1 \"organ\"  mod: mult=1 tl=20  car: mult=1 tl=0\n"  // line 2
    "order 0\n"                                                      // line 3
    "pattern 0\n";                                                   // line 4

TEST_F(RadBuild, ReportsTheFaultWithItsLineAndWritesNothing) {
  struct Case {
    std::string score;
    std::string error;
  };
  const Case cases[] = {
      {kHead + row(0, 0, "H-4 01"), "song.score:5: unknown note \"H-4\""},
      {kHead + row(0, 0, "E#4 01"), "song.score:5: unknown note \"E#4\""},
      {kHead + row(0, 0, "C-0 01"), "song.score:5: note \"C-0\" is out of range C#0-C-8"},
      {kHead + row(0, 0, "D-8 01"), "song.score:5: note \"D-8\" is out of range C#0-C-8"},
      {kHead + "00 | C-4 01 | --- .. |\n", "song.score:5: row has 2 channels, expected 9"},
      {kHead + row(0, 0, "C-4 32"), "song.score:5: instrument \"32\" is not 01-31"},
      {kHead + row(0, 0, "C-4 00"), "song.score:5: instrument \"00\" is not 01-31"},
      {kHead + row(0, 0, "C-4 02"), "song.score:5: instrument 2 is not defined"},
      {kHead + row(0, 0, "--- 01"), "song.score:5: instrument 01 without a note loads nothing"},
      {kHead + row(0, 0, "C-4 01 F100"),
       "song.score:5: effect \"F100\" is not 1-F with a parameter 00-99"},
      {kHead + row(4) + row(2), "song.score:6: line 2 does not follow line 4"},
      {kHead + row(3) + row(3), "song.score:6: line 3 does not follow line 3"},
      {kHead + row(64), "song.score:5: line 64 is beyond line 63"},
      {"instrument 1 \"x\"  mod: tl=64\norder 0\npattern 0\n",
       "song.score:1: tl=64 is out of range 0-63"},
      {"instrument 1 \"x\"  car: ar=15\n    fb=8\norder 0\npattern 0\n",
       "song.score:2: fb=8 is out of range 0-7"},
      {"instrument 1 \"x\"  car: loud=1\norder 0\npattern 0\n",
       "song.score:1: unknown instrument field \"loud\""},
      {"instrument 1 \"x\"  tl=1\norder 0\npattern 0\n",
       "song.score:1: field \"tl\" before mod: or car:"},
      {"instrument 40 \"x\"\norder 0\npattern 0\n", "song.score:1: instrument number must be 1-31"},
      {"speed 32\norder 0\npattern 0\n", "song.score:1: speed must be one number 0-31"},
      {"order 0 1\npattern 0\n", "song.score:1: pattern 1 is not defined"},
      {"order 0 >2\npattern 0\n", "song.score:1: jump to position 2 is beyond the order list"},
      {"order >0 0\npattern 0\n", "song.score:1: order entry 0 must be a pattern"},
      {"order 0\n" + row(0), "song.score:2: row outside a pattern"},
      {"tempo 6\n", "song.score:1: unknown statement \"tempo\""},
      {"", "song.score:1: the order list is empty"},
  };
  for (const Case& c : cases) {
    const Result r = build(c.score);
    EXPECT_EQ(r.code, 1) << c.error;
    // Only the first line of the output is compared here, so further messages would go unnoticed;
    // the next test compares a whole output. Without a newline, find gives npos and substr keeps
    // everything.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.error);
    // The cases share one folder and none of them may build, so a file found here was written in
    // spite of a fault.
    EXPECT_FALSE(fs::exists(rad_)) << c.error;
    EXPECT_FALSE(fs::exists(cpp_)) << c.error;
  }
}

TEST_F(RadBuild, ReportsEveryFaultOfTheScore) {
  // The two faults are of different kinds and on different rows. The builder has to go on after
  // the first one, and the exact comparison also fixes the order of the messages and rules out any
  // extra text.
  const Result r = build(kHead + row(0, 0, "H-4 01") + row(1, 3, "C-4 07"));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output,
            "song.score:5: unknown note \"H-4\"\n"
            "song.score:6: instrument 7 is not defined\n");
}

// Every field of the format as the builder lays it out, on a score small enough to spell
// out byte by byte.
TEST_F(RadBuild, LaysOutTheModule) {
  // Instrument 17 stands before 2 and pattern 1 before pattern 0, so the expected bytes also show
  // that the order in the score does not decide the order in the module.
  const std::string score =
      "# comments and blank lines are skipped\n"
      "\n"
      "description \"ab\"\n"
      "description \"c # not a comment\"\n"
      "speed 3\n"
      "timer slow\n"
      "instrument 17 \"bell\"  fb=7 con=add\n"
      "    mod: am=1 vib=1 sus=1 ksr=1 mult=15 ksl=3 tl=63 ar=15 dr=14 sl=13 rr=12 wave=3\n"
      "    car: mult=2 ksl=1 tl=5 ar=1 dr=2 sl=3 rr=4 wave=1\n"
      "instrument 2 \"bass\"  mod: tl=1  car: tl=2\n"
      "order 0 1 >0\n"
      "pattern 1\n" +
      row(0) +  // a pattern without events has no stored lines
      "pattern 0\n"
      "00 | C-4 02 | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | --- .. | A#3 17 F06 "
      "|\n" +
      row(1) + row(2, 3, "OFF ..") + row(63, 0, "C#0 ..");
  const Result r = build(score);
  ASSERT_EQ(r.code, 0) << r.output;

  std::vector<std::uint8_t> expected;
  for (char c : std::string("RAD by REALiTY!!")) expected.push_back(static_cast<std::uint8_t>(c));
  expected.push_back(0x10);
  expected.push_back(0x80 | 0x40 | 3);  // description, slow timer, speed 3
  // The two description lines are joined by a 01h byte. The literal is split after \x01 because a
  // hex escape takes every hex digit that follows, and the c of the second line would become part
  // of it.
  for (char c : std::string("ab\x01"
                            "c # not a comment"))
    expected.push_back(c);
  expected.push_back(0);
  // Instruments in ascending order: carrier before modulator in each register group.
  const std::uint8_t bass[] = {2, 0x00, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0x00, 0, 0};
  // After the number come register pairs, then one byte for feedback and connection, then the two
  // waveforms. The carrier's ksl=1 tl=5 gives 1 << 6 | 5 = 45h, the modulator's ar=15 dr=14 gives
  // FEh, and fb=7 con=add gives 7 << 1 | 1 = 0Fh.
  const std::uint8_t bell[] = {17,   0x02, 0xFF, 0x45, 0xFF, 0x12,
                               0xFE, 0x34, 0xDC, 0x0F, 0x01, 0x03};
  expected.insert(expected.end(), std::begin(bass), std::end(bass));
  expected.insert(expected.end(), std::begin(bell), std::end(bell));
  // A zero ends the instrument list; it cannot be mistaken for an instrument, whose numbers start
  // at 1.
  expected.push_back(0);
  // The length 3 counts the jump as an entry. The jump to position 0 is stored as 80h | 0.
  expected.insert(expected.end(), {3, 0, 1, 0x80});
  const std::size_t table = expected.size();
  // The table holds two bytes per pattern, low byte first, with offsets counted from the start of
  // the module. Only pattern 0 gets one; the entry of pattern 1 stays 0 because its single row is
  // empty.
  expected.resize(table + 64, 0);
  const std::size_t pattern0 = expected.size();
  expected[table] = static_cast<std::uint8_t>(pattern0);
  expected[table + 1] = static_cast<std::uint8_t>(pattern0 >> 8);
  // Bit 80h marks the last stored line of a pattern and the last event of a line: 63 | 80h = BFh,
  // and channel 8 becomes 88h. A note byte is block << 4 | note, so A#3 is 3Ah. Instrument 17 does
  // not fit the four bits of the next byte: its 16 goes into the note byte as 80h, giving BAh, and
  // the remaining 1 shares 1Fh with effect F. A parameter byte follows only when there is an
  // effect.
  expected.insert(expected.end(), {
                                      0x00,                    // line 0
                                      0x00, 0x3C, 0x20,        // C-4: note 12 (C) of block 3
                                      0x88, 0xBA, 0x1F, 0x06,  // A#3, instrument 17, effect F06
                                      0x02,                    // line 2 (line 1 is empty)
                                      0x83, 0x0F, 0x00,        // key-off, the line's last event
                                      0xBF,                    // line 63, the last stored line
                                      0x80, 0x01, 0x00,        // C#0: note 1 of block 0
                                      0x00,                    // the module's closing byte
                                  });
  EXPECT_EQ(module(), expected);

  std::ifstream cpp(cpp_);
  const std::string source{std::istreambuf_iterator<char>(cpp), std::istreambuf_iterator<char>()};
  const std::string size = std::to_string(expected.size());
  EXPECT_NE(source.find("const std::uint8_t TuneModule[" + size + "] = {"), std::string::npos);
  EXPECT_NE(source.find("const std::uint16_t TuneModuleBytes = " + size + ";"), std::string::npos);
  // These are the characters "RAD " that open the module, so the array's data is checked only at
  // its start.
  EXPECT_NE(source.find("0x52, 0x41, 0x44, 0x20,"), std::string::npos);
}

// The short score of docs/tune.md, as it stands there, builds into a module the player takes
// without a warning, of the size the page states.
TEST_F(RadBuild, TheScoreOfTheDocsBuildsAsTheyDescribeIt) {
  std::ifstream doc(std::string(TEST_SOURCE_DIR) + "/docs/tune.md");
  std::string line, score;
  bool in_section = false, in_block = false;
  while (std::getline(doc, line)) {
    // Every "## " heading decides anew whether the section is the wanted one. A "### " heading
    // does not match the prefix and leaves the state as it is.
    if (line.rfind("## ", 0) == 0) in_section = line == "## A short score";
    if (!in_section) continue;
    // The first bare fence in the section opens the score and the second ends the search. A fence
    // with a language name after it would not count.
    if (line == "```") {
      if (in_block) break;
      in_block = true;
      continue;
    }
    if (in_block) score += line + "\n";
  }
  // If the page cannot be read or its heading has changed, the score is empty, and the test stops
  // here instead of at a misleading builder message.
  ASSERT_NE(score.find("pattern 1"), std::string::npos) << score;
  const Result r = build(score);
  ASSERT_EQ(r.code, 0) << r.output;
  const std::vector<std::uint8_t> bytes = module();
  const RadValidation v = rad_validate(bytes.data(), bytes.size());
  EXPECT_TRUE(v.ok());
  // Warnings do not make ok() false, so they need a check of their own.
  EXPECT_TRUE(v.warnings.empty());
  // The first stream stopped at the closing fence, while the sentence with the size may stand
  // anywhere on the page, so the page is read again in full.
  std::ifstream again(std::string(TEST_SOURCE_DIR) + "/docs/tune.md");
  const std::string text{std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("The module is " + std::to_string(bytes.size()) + " bytes."),
            std::string::npos);
}

// As a program: its help, a check without outputs, and what it refuses before it reads or
// writes anything (an output of the score itself, one file for both outputs), or cannot read.
TEST_F(RadBuild, AsAProgramItHelpsChecksAndNeverReplacesTheScore) {
  const std::string radbuild = RADBUILD_PATH;
  const Result help = test::shell(radbuild + " --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("--rad FILE"), std::string::npos) << help.output;
  const std::string good = kHead + row(0, 0, "C-4 01");
  std::ofstream(score_) << good;
  EXPECT_EQ(test::shell(radbuild + " " + score_.string()).code, 0);
  // A lone "-" means standard input, while "-.rad" is an ordinary file name.
  EXPECT_EQ(
      test::shell("cd " + dir_.string() + " && " + radbuild + " - --rad -.rad < song.score").code,
      0);
  EXPECT_TRUE(fs::exists(dir_ / "-.rad"));
  // Exit code 2 stands for a faulty command line, 1 for a score that cannot be read or built. The
  // text is the complete output. The ./song.score case shows that another spelling of the score's
  // path is recognised too.
  const struct {
    std::string command;  // after radbuild, in the test's folder
    int code;
    std::string says;
  } cases[] = {
      {"", 2, "radbuild: no score given (try --help)\n"},
      {"song.score other.score", 2, "radbuild: more than one score: other.score (try --help)\n"},
      {"song.score --rad song.score", 2, "radbuild: --rad: names the score itself, song.score\n"},
      {"song.score --cpp ./song.score", 2,
       "radbuild: --cpp: names the score itself, ./song.score\n"},
      {"song.score --rad out --cpp out", 2, "radbuild: --rad and --cpp name the same file: out\n"},
      {"missing.score", 1, "radbuild: cannot read missing.score: No such file or directory\n"},
      {". --rad x.rad", 1, "radbuild: cannot read .: Is a directory\n"},
      {"- < /dev/null", 1, "standard input:1: the order list is empty\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command);
    // Running inside the folder keeps the names in the messages short and puts any relative output
    // where the checks below look for it.
    const Result r = test::shell("cd " + dir_.string() + " && " + radbuild + " " + k.command);
    EXPECT_EQ(r.code, k.code);
    EXPECT_EQ(r.output, k.says);
  }
  // Two of the refused commands named the score as their output, so its text must still be what
  // was written at the start.
  std::ifstream kept(score_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), good);
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_FALSE(fs::exists(dir_ / "x.rad"));
}

}  // namespace
