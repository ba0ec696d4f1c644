// The sound captures: the bus log of a run re-rendered gives the run's WAV sample for sample,
// the register log holds the same writes at the samples they were made in, the log readers name
// bad lines, and the VGM file's header and waits add up.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/audio_files.h"
#include "host/opl_import.h"
#include "tests/support/files.h"

namespace {

using test::le32;
using test::slurp;

namespace fs = std::filesystem;

class Capture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("audio_capture_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const std::string cmd =
        std::string(TEST_BINARY_DIR) + "/bin/loader --headless --key-at 3 --wav " +
        (dir_ / "run.wav").string() + " --opl-log " + (dir_ / "run.log").string() +
        " --opl-bus-log " + (dir_ / "run.bus").string() + " --vgm " + (dir_ / "run.vgm").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path dir_;
};
fs::path Capture::dir_;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(Capture, BusLogReRenderedGivesTheSameSamples) {
  const std::vector<std::uint8_t> bus = bytes_of(slurp(dir_ / "run.bus"));
  ASSERT_TRUE(host::is_opl_bus_log(bus));
  std::string rendered;
  host::OplRenderer renderer([&](const std::int16_t* s, std::size_t n) {
    rendered.append(reinterpret_cast<const char*>(s), 2 * n);
    return true;
  });
  const host::OplCapture c =
      host::read_opl_bus_log(bus, [&](const host::OplBusAccess& a) { renderer.bus(a); });
  ASSERT_EQ(c.error, "");
  ASSERT_GT(c.writes, 100u);
  renderer.finish(c.end_sample);
  const std::string wav = slurp(dir_ / "run.wav");
  ASSERT_EQ(wav.size(), 44 + 2 * c.end_sample);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 24), 49716u);
  EXPECT_EQ(le32(wav, 40), 2 * c.end_sample);
  EXPECT_TRUE(wav.substr(44) == rendered);  // byte for byte (little-endian host)
}

TEST_F(Capture, RegisterLogHoldsTheBusWritesAtTheSamplesTheyWereMadeIn) {
  std::ifstream in(dir_ / "run.log");
  const host::OplLogParse parsed = host::read_opl_log(in);
  ASSERT_EQ(parsed.error, "");
  std::vector<host::OplWrite> from_bus;
  std::uint8_t address = 0;
  std::size_t reads = 0;
  const host::OplCapture c =
      host::read_opl_bus_log(bytes_of(slurp(dir_ / "run.bus")), [&](const host::OplBusAccess& a) {
        if (a.access == pc::OplAccess::kAddress) address = a.value;
        if (a.access == pc::OplAccess::kData) from_bus.push_back({a.clock / 72, address, a.value});
        reads += a.access == pc::OplAccess::kStatusRead;
      });
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.end_sample, parsed.log.end_sample);
  EXPECT_GT(reads, 0u);  // the player's detection of the chip reads its status
  ASSERT_EQ(from_bus.size(), parsed.log.writes.size());
  for (std::size_t i = 0; i < from_bus.size(); ++i) {
    const host::OplWrite &b = from_bus[i], &w = parsed.log.writes[i];
    ASSERT_TRUE(b.sample == w.sample && b.reg == w.reg && b.value == w.value) << i;
  }
  // Rendered as a register log means, each write seen by the whole chip from the sample it was
  // made in, the same writes sound a little earlier than the chip took them.
  std::string rendered;
  host::render_opl_log(parsed.log, [&](const std::int16_t* s, std::size_t n) {
    rendered.append(reinterpret_cast<const char*>(s), 2 * n);
  });
  const std::string wav = slurp(dir_ / "run.wav");
  ASSERT_EQ(rendered.size(), wav.size() - 44);
  EXPECT_FALSE(wav.substr(44) == rendered);
}

// End to end: each program's --wav is opl2render's render of its own --opl-bus-log, and the
// writes opl2render passes on as a register log are the run's own register log.
TEST_F(Capture, Opl2RenderOfEachProgramsBusLogIsItsWav) {
  const std::string bin = std::string(TEST_BINARY_DIR) + "/bin/";
  const struct {
    const char* name;
    std::string run;  // writes NAME.wav, NAME.log and NAME.bus
  } cases[] = {
      {"run", ""},  // the loader's, made once for the suite
      {"scroller", bin + "scroller --headless --key-at 2"},  // no music: a log of no access
      {"radplay", bin + "radplay " + bin + "tune.rad --seconds 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = dir_ / c.name;
    if (!c.run.empty()) {
      const std::string cmd = c.run + " --wav " + base.string() + ".wav --opl-log " +
                              base.string() + ".log --opl-bus-log " + base.string() +
                              ".bus > /dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    const std::string render = bin + "opl2render " + base.string() + ".bus -o " + base.string() +
                               ".again.wav --opl-log " + base.string() + ".again.log";
    ASSERT_EQ(std::system(render.c_str()), 0);
    const std::string wav = slurp(base.string() + ".wav");
    ASSERT_GT(wav.size(), 44u + 2 * 49716);
    EXPECT_TRUE(slurp(base.string() + ".again.wav") == wav);
    EXPECT_EQ(slurp(base.string() + ".again.log"), slurp(base.string() + ".log"));
  }
}

TEST_F(Capture, VgmHeaderAndWaitsAddUp) {
  const std::string vgm = slurp(dir_ / "run.vgm");
  ASSERT_GT(vgm.size(), 0x80u);
  EXPECT_EQ(vgm.substr(0, 4), "Vgm ");
  EXPECT_EQ(le32(vgm, 0x04), vgm.size() - 4);
  EXPECT_GE(le32(vgm, 0x08), 0x151u);
  EXPECT_EQ(le32(vgm, 0x50), 3579545u);
  const std::size_t data = 0x34 + le32(vgm, 0x34);
  std::uint64_t waited = 0, writes = 0;
  std::size_t i = data;
  while (i < vgm.size() && static_cast<unsigned char>(vgm[i]) != 0x66) {
    const unsigned char c = static_cast<unsigned char>(vgm[i]);
    if (c == 0x5A) {
      ++writes, i += 3;
    } else if (c == 0x61) {
      waited += static_cast<unsigned char>(vgm[i + 1]) | static_cast<unsigned char>(vgm[i + 2])
                                                             << 8,
          i += 3;
    } else if (c >= 0x70 && c <= 0x7F) {
      waited += c - 0x6F, i += 1;
    } else {
      FAIL() << "unexpected command " << int(c) << " at " << i;
    }
  }
  EXPECT_EQ(i, vgm.size() - 1);
  EXPECT_EQ(waited, le32(vgm, 0x18));
  std::ifstream in(dir_ / "run.log");
  const host::OplLogParse parsed = host::read_opl_log(in);
  EXPECT_EQ(writes, parsed.log.writes.size());
  // The chip's samples converted to 44100 Hz without drift.
  EXPECT_EQ(waited, parsed.log.end_sample * 72 * 44100 / 3579545);
}

TEST_F(Capture, VgmReadBackLandsEachWriteAtItsSampleOrTheOneBefore) {
  // The VGM's 44100 Hz grid is coarser than the chip's 49716 Hz: where two chip samples share a
  // VGM sample, the second comes back as the first. Every other write comes back at its sample,
  // in its order, with its value, and the sound ends where the run's did.
  std::ifstream in(dir_ / "run.log");
  const host::OplLogParse parsed = host::read_opl_log(in);
  const std::string v = slurp(dir_ / "run.vgm");
  std::vector<host::OplWrite> back;
  const host::OplCapture c =
      host::read_opl_capture(std::vector<std::uint8_t>(v.begin(), v.end()),
                             [&](const host::OplWrite& w) { back.push_back(w); });
  EXPECT_EQ(c.error, "");
  EXPECT_TRUE(c.notes.empty());
  EXPECT_EQ(c.end_sample, parsed.log.end_sample);
  ASSERT_EQ(back.size(), parsed.log.writes.size());
  std::size_t moved = 0;
  for (std::size_t i = 0; i < back.size(); ++i) {
    const host::OplWrite& w = parsed.log.writes[i];
    ASSERT_EQ(back[i].reg, w.reg) << i;
    ASSERT_EQ(back[i].value, w.value) << i;
    // The first chip sample of w's 44100 Hz sample.
    const std::uint64_t vgm_sample = w.sample * 72 * 44100 / 3579545;
    const std::uint64_t first = (vgm_sample * 3579545 + 72 * 44100 - 1) / (72 * 44100);
    ASSERT_EQ(back[i].sample, first) << i;
    ASSERT_TRUE(first == w.sample || first + 1 == w.sample) << i;
    moved += first != w.sample;
  }
  // About one chip sample in nine shares its VGM sample with the one before.
  EXPECT_GT(moved, back.size() / 20);
  EXPECT_LT(moved, back.size() / 5);
}

TEST(OplLog, BadLinesAreNamedAndNothingAfterThemIsTaken) {
  const struct {
    const char* text;
    const char* error;
    std::size_t writes;
  } cases[] = {
      {"0 20 01\n5 A0 98\nEND 10\n", "", 2},
      {"0 20 01\n5 A0 9\nEND 10\n",
       "line 2: expected \"SAMPLE REG VAL\" (decimal, two hex digits, two hex digits)", 1},
      {"9 20 01\n5 A0 98\nEND 10\n", "line 2: the sample count goes backwards", 1},
      {"0 20 01\n", "line 2: missing \"END SAMPLE\" line", 1},
      {"0 20 01\nEND 10\n1 20 01\n", "line 3: text after the END line", 1},
      {"0 20 01 x\nEND 1\n",
       "line 1: expected \"SAMPLE REG VAL\" (decimal, two hex digits, two hex digits)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    const host::OplLogParse r = host::read_opl_log(in);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.log.writes.size(), c.writes);
  }
}

TEST(OplBusLog, BadLinesAreNamedAndNothingAfterThemIsTaken) {
  const struct {
    const char* text;
    const char* error;
    std::size_t accesses;
  } cases[] = {
      {"0 a 20\n12 d 01\n100 r 00\nEND 10\n", "", 3},
      {"0 a 20\n12 x 01\nEND 10\n",
       "line 2: expected \"CLOCK KIND VAL\" (decimal; a, d or r; two hex digits)", 1},
      {"0 a 20\n12 d 1\nEND 10\n",
       "line 2: expected \"CLOCK KIND VAL\" (decimal; a, d or r; two hex digits)", 1},
      {"50 a 20\n12 d 01\nEND 10\n", "line 2: the clock goes backwards", 1},
      {"0 a 20\n800 d 01\nEND 10\n", "line 3: END comes before the last access", 2},
      {"0 a 20\n", "line 2: missing \"END SAMPLE\" line", 1},
      {"0 a 20\nEND 10\n1 d 01\n", "line 3: text after the END line", 1},
      {"0 a 20\nEND 4295454001\n", "line 2: END 4295454001 asks for more than 24 hours of sound",
       1},
      {"309272688001 a 20\nEND 1\n", "line 1: an access past 24 hours of sound", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    std::size_t accesses = 0;
    const host::OplCapture r = host::read_opl_bus_log(
        {text.begin(), text.end()}, [&](const host::OplBusAccess&) { ++accesses; });
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(accesses, c.accesses);
  }
}

TEST(OplBusLog, IsToldFromARegisterLogByItsFirstLine) {
  const struct {
    const char* text;
    bool bus;
  } cases[] = {
      {"0 a 20\nEND 1\n", true}, {"7 r 00\n", true},  {"0 20 01\nEND 1\n", false},
      {"END 1\n", false},        {"0 A 20\n", false}, {"", false},
      {"0 a 20 5\n", false},     {"DBRAWOPL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    EXPECT_EQ(host::is_opl_bus_log({text.begin(), text.end()}), c.bus);
  }
}

}  // namespace
