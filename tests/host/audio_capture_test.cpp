// The sound captures: a log of a run re-rendered gives the run's WAV sample for sample, the
// log reader names bad lines, and the VGM file's header and waits add up.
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
    const std::string cmd = std::string(TEST_BINARY_DIR) +
                            "/bin/loader --headless --key-at 3 --wav " +
                            (dir_ / "run.wav").string() + " --opl-log " +
                            (dir_ / "run.log").string() + " --vgm " + (dir_ / "run.vgm").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path dir_;
};
fs::path Capture::dir_;

TEST_F(Capture, LogReRenderedGivesTheSameSamples) {
  std::ifstream in(dir_ / "run.log");
  const host::OplLogParse parsed = host::read_opl_log(in);
  ASSERT_EQ(parsed.error, "");
  ASSERT_GT(parsed.log.writes.size(), 100u);
  std::string rendered;
  host::render_opl_log(parsed.log, [&](const std::int16_t* s, std::size_t n) {
    rendered.append(reinterpret_cast<const char*>(s), 2 * n);
  });
  const std::string wav = slurp(dir_ / "run.wav");
  ASSERT_EQ(wav.size(), 44 + 2 * parsed.log.end_sample);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 24), 49716u);
  EXPECT_EQ(le32(wav, 40), 2 * parsed.log.end_sample);
  EXPECT_TRUE(wav.substr(44) == rendered);  // byte for byte (little-endian host)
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

}  // namespace
