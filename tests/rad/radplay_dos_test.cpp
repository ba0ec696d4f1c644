// RADPLAY.COM's program on the emulated PC: it reads its file through the PC's DOS file calls,
// says what radplay says of a file it refuses, plays what radplay plays, and leaves the timer
// and the chip through the exit chain.
#include "radplay/radplay_dos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/radplay_clock.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "rad/validate.h"
#include "radplay/radplay_program.h"
#include "tests/rad/module_builder.h"
#include "tests/support/pc_test_host.h"
#include "tests/support/test_dir.h"

using namespace radtest;
namespace fs = std::filesystem;

namespace {

// A short tune on the 50 Hz timer with a description of two lines: a voice with slides, a
// second one, a jump back.
const Module kTune{
    .flags = 0x83,
    .description = std::string("Test Tune\x01"
                               "by nobody"),
    .instruments = {{1, kOrgan}, {2, kBell}},
    .orders = {0, 1, 0x80},
    .patterns = {{0, {{0, {ev(0, A4, 1), ev(1, C3, 2)}}, {4, {fx(0, 1, 5)}}, {8, {ev(1, E3, 2)}}}},
                 {1, {{0, {ev(0, C5, 1, 3, 4)}}, {6, {ev(1, OFF)}}, {12, {ev(0, OFF)}}}}}};

struct Outcome {
  int exit_code;
  std::string screen;  // the 25 rows of the text screen, 80 characters each
  std::vector<test::RecordingHost::Write> writes;
};

class RadplayDos : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_test_dir("radplay_dos");
    previous_ = fs::current_path();
    fs::current_path(dir_);  // the PC's DOS finds its files here
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  void file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // RADPLAY with a command line, a key at key_seconds, room for `capacity` bytes.
  Outcome play(const std::string& command_line, double key_seconds = 2,
               std::uint16_t capacity = 40000, bool sound_chip = true) {
    std::vector<std::uint8_t> buffer(capacity);
    radplay_dos = {command_line.c_str(), buffer.data(), capacity};
    test::RecordingHost host;
    bool pressed = false;
    host.tick = [&](pc::Time now) {
      if (!pressed && pc::time_to_seconds(now) >= key_seconds) {
        pc::push_key(0x39, ' ');
        pressed = true;
      }
    };
    pc::Config config;
    config.sound_chip = sound_chip;
    Outcome r;
    r.exit_code =
        pc::run(pc::Program{"radplay", radplay_dos_reset_globals, radplay_dos_main}, host, config);
    for (int cell = 0; cell < 80 * 25; ++cell) {
      r.screen += static_cast<char>(pc::memory()[pc::kTextScreen + 2 * cell]);
    }
    r.writes = host.writes;
    return r;
  }

  // The screen's rows, without the blanks that end them.
  static std::vector<std::string> rows(const Outcome& r) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < r.screen.size(); at += 80) {
      std::string row = r.screen.substr(at, 80);
      row.erase(row.find_last_not_of(' ') + 1);
      out.push_back(row);
    }
    return out;
  }

  // Whether the screen shows the line from the start of a row, going on at a space onto the
  // rows after it that begin with two blanks.
  static bool says(const Outcome& r, const std::string& line) {
    const std::vector<std::string> screen = rows(r);
    for (std::size_t i = 0; i < screen.size(); ++i) {
      std::string text = screen[i];
      for (std::size_t j = i + 1; text.size() < line.size() && j < screen.size() &&
                                  screen[j].rfind("  ", 0) == 0 && screen[j].size() > 2;
           ++j)
        text += " " + screen[j].substr(2);
      if (text == line) return true;
    }
    return false;
  }

  // Whether no row of the screen is written to its last column, where the console would have
  // moved to the next row by itself.
  static bool fits_the_rows(const Outcome& r) {
    for (const std::string& row : rows(r))
      if (row.size() > 79) return false;
    return true;
  }

  fs::path dir_, previous_;
};

TEST_F(RadplayDos, PlaysTheModuleWithTheWritesOfRadplay) {
  const std::vector<std::uint8_t> bytes = kTune.bytes();
  file("tune.rad", bytes);
  const Outcome r = play("tune.rad", 3);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(
      says(r, "radplay: tune.rad, " + std::to_string(bytes.size()) + " bytes; a key stops it"));
  EXPECT_TRUE(says(r, "  Test Tune"));  // the description's first line
  // Where the player is, rewritten in place on the next line.
  bool position = false;
  for (std::size_t at = 0; at < r.screen.size(); at += 80) {
    position = position || r.screen.compare(at, 6, "order ") == 0;
  }
  EXPECT_TRUE(position);

  // The program of radplay, for about as long: the same writes in the same order (their times
  // differ by what each program did before it started to play).
  host::RadplayTimer timer(pc::ms_to_time(3000));
  radplay_session = RadplaySession{};
  radplay_session.module = bytes.data();
  radplay_session.module_bytes = static_cast<std::uint16_t>(bytes.size());
  radplay_session.clock = &timer;
  test::RecordingHost host;
  ASSERT_EQ(
      pc::run(pc::Program{"radplay", radplay_reset_globals, radplay_main}, host, pc::Config{}), 0);
  const std::size_t n = std::min(r.writes.size(), host.writes.size());
  ASSERT_GT(n, 100u);
  for (std::size_t i = 0; i < n - 20; ++i) {  // the last ones: the two stopped apart
    ASSERT_EQ(r.writes[i].reg, host.writes[i].reg) << i;
    ASSERT_EQ(r.writes[i].value, host.writes[i].value) << i;
  }
  // The exit chain: the timer back at the BIOS's rate and vector, every key-on off.
  EXPECT_EQ(pc::pit_divisor(), 0);
  EXPECT_EQ(pc::peek16(0x20) | pc::peek16(0x22) << 16, 0xF000FEA5u);
  std::uint8_t registers[256] = {};
  for (const auto& w : r.writes) registers[w.reg] = w.value;
  for (int reg = 0xB0; reg <= 0xB8; ++reg) EXPECT_EQ(registers[reg] & 0x20, 0) << reg;
}

TEST_F(RadplayDos, RefusesAsRadplayDoes) {
  std::vector<std::uint8_t> cut = kTune.bytes();
  cut.resize(cut.size() - 3);  // the last event runs past the end
  file("cut.rad", cut);
  std::vector<std::uint8_t> huge = kTune.bytes();
  huge.resize(70000);
  file("huge.rad", huge);
  file("roomy.rad", kTune.bytes());
  fs::create_directory(dir_ / "folder");
  const auto fault = [](const std::vector<std::uint8_t>& bytes) {
    return rad_finding_line(rad_validate(bytes.data(), bytes.size()).fault_at);
  };
  const struct {
    std::string command_line;
    std::uint16_t capacity;
    std::string line;
    int exit_code;
  } cases[] = {
      {"", 40000, "radplay: no module file given", 2},
      {"  a.rad   b.rad", 40000, "radplay: more than one file: b.rad", 2},
      {"none.rad", 40000, "radplay: none.rad: file not found", 1},
      {"no/such/none.rad", 40000, "radplay: no/such/none.rad: file not found", 1},
      {"folder", 40000, "radplay: folder: access denied", 1},
      {"cut.rad", 40000, "radplay: cut.rad: " + fault(cut), 1},
      {"huge.rad", 40000, "radplay: huge.rad: " + fault(huge), 1},
      {"roomy.rad", 100,
       "radplay: roomy.rad: file of " + std::to_string(kTune.bytes().size()) +
           " bytes, more than the 100 that RADPLAY.COM has room for",
       1},
      // The host's devices stand for DOS's: NUL would give every byte asked for, for ever.
      {"/dev/zero", 40000, "radplay: /dev/zero: a device, not a file", 1},
      {"/dev/null", 40000, "radplay: /dev/null: a device, not a file", 1},
  };
  for (const auto& c : cases) {
    const Outcome r = play(c.command_line, 1, c.capacity);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command_line;
    EXPECT_TRUE(says(r, c.line)) << c.command_line << ": " << r.screen;
    EXPECT_TRUE(fits_the_rows(r)) << c.command_line << ": " << r.screen;
    EXPECT_TRUE(r.writes.empty()) << c.command_line;  // nothing reached the chip
  }
  const Outcome usage = play("");
  EXPECT_TRUE(says(usage, "usage: RADPLAY FILE"));

  // A long line goes on at its last space that fits, and a word longer than a row is cut.
  file("a-module-with-a-long-name.rad", huge);
  const Outcome huge_file = play("a-module-with-a-long-name.rad", 1);
  const std::vector<std::string> shown = rows(huge_file);
  const std::vector<std::string> huge_rows = {
      "radplay: a-module-with-a-long-name.rad: too big for a module: 70000 bytes, at",
      "  most 65535"};
  EXPECT_NE(std::search(shown.begin(), shown.end(), huge_rows.begin(), huge_rows.end()),
            shown.end())
      << huge_file.screen;
  const std::string name(79, 'n');
  const Outcome long_name = play(name, 1);
  const std::vector<std::string> name_rows = {"radplay:", "  " + name.substr(0, 77),
                                              "  nn: file not found"};
  const std::vector<std::string> named = rows(long_name);
  EXPECT_NE(std::search(named.begin(), named.end(), name_rows.begin(), name_rows.end()),
            named.end())
      << long_name.screen;
}

TEST_F(RadplayDos, SaysSoWithoutAnAdLibCard) {
  file("tune.rad", kTune.bytes());
  const Outcome r = play("tune.rad", 1, 40000, false);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(says(r, "radplay: no AdLib card answers at 388h"));
  EXPECT_EQ(pc::peek16(0x20) | pc::peek16(0x22) << 16, 0xF000FEA5u);  // the vector given back
}

TEST_F(RadplayDos, ShowsTwentyWarningsAndCountsTheRest) {
  // Every pattern names a channel above 8: one warning for each of 26 patterns.
  Module m{.instruments = {{1, kOrgan}}, .orders = {0}};
  for (std::uint8_t p = 0; p < 26; ++p) m.patterns.push_back({p, {{0, {raw(9, 0, 0)}}}});
  const std::vector<std::uint8_t> bytes = m.bytes();
  file("warn.rad", bytes);
  const RadValidation v = rad_validate(bytes.data(), bytes.size());
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v.warnings.size(), 26u);
  const Outcome r = play("warn.rad", 0.5);
  EXPECT_EQ(r.exit_code, 0);
  // The last of the twenty that scrolled by, and the count.
  EXPECT_TRUE(says(r, "radplay: warn.rad: warning: " + rad_finding_line(v.warnings[19])));
  EXPECT_FALSE(says(r, "radplay: warn.rad: warning: " + rad_finding_line(v.warnings[20])));
  EXPECT_TRUE(says(r, "radplay: warn.rad: 6 more warnings"));
  EXPECT_TRUE(fits_the_rows(r)) << r.screen;
}

}  // namespace
