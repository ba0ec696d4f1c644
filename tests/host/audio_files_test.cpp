// The sound file writers and opl2render on their own: WAV headers on files and pipes, VGM waits
// at every write converted without drift, a log rendered through the chip, and the tool end to
// end with its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio_files.h"
#include "tests/support/files.h"
#include "tests/support/test_dir.h"

namespace {

using test::le16;
using test::le32;
using test::slurp;

namespace fs = std::filesystem;

// The tests use fixed names such as t.vgm and in.log, so each needs a directory of its own: a file
// left by another test could pass for this one's output.
class Files : public test::InFreshDir<> {};

// Checks the 44 header bytes and the whole size against the sample count. For 6 samples the RIFF
// size is 36 + 12 = 48 (the file less its first 8 bytes), the data size 12 and the file 56 bytes.
// A failed ASSERT leaves only this helper, not the test that called it.
void expect_wav_header(const std::string& wav, std::uint32_t samples) {
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), 36 + 2 * samples);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16u);
  EXPECT_EQ(le16(wav, 20), 1);  // PCM
  EXPECT_EQ(le16(wav, 22), 1);  // mono
  EXPECT_EQ(le32(wav, 24), 49716u);
  EXPECT_EQ(le32(wav, 28), 2 * 49716u);
  EXPECT_EQ(le16(wav, 32), 2);
  EXPECT_EQ(le16(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 2 * samples);
  EXPECT_EQ(wav.size(), 44 + 2 * std::size_t{samples});
}

TEST_F(Files, WavHeaderIsRightOnFilesAndOnStreamsThatCannotSeek) {
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 4080};
  {  // a file: sizes patched on close
    host::WavWriter w;
    ASSERT_TRUE(w.open((dir_ / "a.wav").string()));
    // Two calls, 2 samples and then 4, so the size patched on close has to count them together.
    w.write(samples.data(), 2);
    w.write(samples.data() + 2, 4);
    ASSERT_TRUE(w.close());
    const std::string wav = slurp(dir_ / "a.wav");
    expect_wav_header(wav, 6);
    EXPECT_EQ(le16(wav, 44 + 2 * 3), 32767);
    // -32768 is stored as the bytes 00 80, which le16 reads back as 8000h.
    EXPECT_EQ(le16(wav, 44 + 2 * 4), 0x8000);
  }
  {  // a pipe: the length is known up front, nothing to patch
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* in = ::fdopen(fds[0], "rb");
    std::FILE* out = ::fdopen(fds[1], "wb");
    host::WavWriter w;
    ASSERT_TRUE(w.open(out, "pipe", 6));
    // Header and samples come to 56 bytes, which the pipe holds, so nothing has to read while the
    // writer runs.
    w.write(samples.data(), 6);
    ASSERT_TRUE(w.close()) << w.error();
    // A stream handed to open is still the caller's to close. The read loop below ends only once
    // the write end is closed.
    std::fclose(out);
    std::string wav;
    for (int c; (c = std::fgetc(in)) != EOF;) wav.push_back(static_cast<char>(c));
    std::fclose(in);
    expect_wav_header(wav, 6);
  }
  {  // a stream that can seek, told the wrong length: patched
    std::FILE* f = std::fopen((dir_ / "b.wav").string().c_str(), "wb");
    host::WavWriter w;
    // The header first promises 100 samples and only 3 follow, so the right sizes can come only
    // from going back to it.
    ASSERT_TRUE(w.open(f, "b.wav", 100));
    w.write(samples.data(), 3);
    ASSERT_TRUE(w.close());
    std::fclose(f);
    expect_wav_header(slurp(dir_ / "b.wav"), 3);
  }
  {  // a pipe told the wrong length cannot be patched: an error, not a silent bad file
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* out = ::fdopen(fds[1], "wb");
    host::WavWriter w;
    ASSERT_TRUE(w.open(out, "pipe", 100));
    w.write(samples.data(), 3);
    EXPECT_FALSE(w.close());
    EXPECT_NE(w.error(), "");
    // The read end stays open until this has flushed what the stream still holds: a write to a
    // pipe without a reader raises SIGPIPE, which would end the test program.
    std::fclose(out);
    ::close(fds[0]);
  }
}

// The commands of a VGM file's data: for each 5Ah write the 44100 Hz position it lands at.
struct VgmData {
  // Runs parallel to regs and values: entry n of all three belongs to the nth 5Ah command.
  std::vector<std::uint64_t> write_positions;
  std::vector<std::uint8_t> regs, values;
  std::uint64_t waited = 0;
  bool ended = false;
  // Holds an offset only when ended is true.
  std::size_t end_offset = 0;
  std::vector<std::uint8_t> wait_commands;
};

// Sums the waits as it goes, so a write's position is the total of the waits before it. It stops
// at 66h, or at a command it does not know, whose length it cannot tell; ended then stays false,
// which the caller has to check.
VgmData walk_vgm(const std::string& vgm) {
  VgmData d;
  // The field at 34h counts from its own place: 4Ch there puts the data at 80h.
  for (std::size_t i = 0x34 + le32(vgm, 0x34); i < vgm.size();) {
    const auto c = static_cast<unsigned char>(vgm[i]);
    if (c == 0x5A) {
      d.write_positions.push_back(d.waited);
      d.regs.push_back(static_cast<std::uint8_t>(vgm[i + 1]));
      d.values.push_back(static_cast<std::uint8_t>(vgm[i + 2]));
      i += 3;
    } else if (c == 0x61) {
      d.waited += le16(vgm, i + 1);
      d.wait_commands.push_back(c);
      i += 3;
    } else if (c == 0x62 || c == 0x63) {
      // A 60th and a 50th of a second at 44100 Hz.
      d.waited += c == 0x62 ? 735 : 882;
      d.wait_commands.push_back(c);
      i += 1;
    } else if (c >= 0x70 && c <= 0x7F) {
      // 70h waits 1 sample, 7Fh waits 16.
      d.waited += c - 0x6Fu;
      d.wait_commands.push_back(c);
      i += 1;
    } else if (c == 0x66) {
      d.ended = true;
      d.end_offset = i;
      break;
    } else {
      // FAIL would not compile here: it returns without a value, and this function returns a
      // VgmData.
      ADD_FAILURE() << "unexpected command " << static_cast<int>(c) << " at " << i;
      break;
    }
  }
  return d;
}

// Multiplies before it divides, then rounds down: chip sample 8 gives 7.10 and 9 gives 7.98, so
// both land at 7.
std::uint64_t vgm_position(std::uint64_t chip_sample) {
  return chip_sample * 72 * 44100 / 3579545;  // the chip makes a sample every 72 clocks
}

TEST_F(Files, VgmWaitsLandEveryWriteWhereItsChipSampleIsWithoutDrift) {
  // Writes on every one of the first 3000 samples (waits of 0 or 1), then at scattered
  // samples, then after a gap of 20 minutes (waits longer than one command holds).
  std::vector<std::uint64_t> at;
  for (std::uint64_t s = 0; s < 3000; ++s) at.push_back(s);
  for (std::uint64_t s = 3000; s < 400000; s += 7919) at.push_back(s);
  // About 53 million VGM samples after the write before it. A 61h command holds 65535 at most, so
  // the wait has to be split over more than 800 of them.
  at.push_back(400000 + 20ull * 60 * 49716);
  const std::uint64_t end = at.back() + 12345;
  {
    host::VgmWriter w;
    ASSERT_TRUE(w.open((dir_ / "t.vgm").string()));
    for (std::size_t i = 0; i < at.size(); ++i)
      w.write(at[i], static_cast<std::uint8_t>(0xA0 + i % 9), static_cast<std::uint8_t>(i));
    ASSERT_TRUE(w.close(end));
  }
  const std::string vgm = slurp(dir_ / "t.vgm");
  ASSERT_GT(vgm.size(), 0x80u);
  EXPECT_EQ(vgm.substr(0, 4), "Vgm ");
  EXPECT_GE(le32(vgm, 0x08), 0x151u);
  EXPECT_EQ(le32(vgm, 0x50), 3579545u);  // YM3812 clock
  EXPECT_EQ(le32(vgm, 0x04), vgm.size() - 4);
  const VgmData d = walk_vgm(vgm);
  ASSERT_TRUE(d.ended);
  ASSERT_EQ(d.write_positions.size(), at.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    // Positions are compared from the start of the file, not wait by wait. One chip sample is
    // 0.887 of a VGM sample; a writer that rounded each wait down by itself would never leave 0 in
    // the first stretch, where chip sample 2999 belongs at 2660.
    ASSERT_EQ(d.write_positions[i], vgm_position(at[i])) << "write " << i;
    ASSERT_EQ(d.regs[i], 0xA0 + i % 9);
    ASSERT_EQ(d.values[i], static_cast<std::uint8_t>(i));
  }
  // The wait after the last write counts too: close(end) has to carry the sum 12345 chip samples
  // past it.
  EXPECT_EQ(d.waited, vgm_position(end));
  EXPECT_EQ(le32(vgm, 0x18), vgm_position(end));  // total samples
  const std::uint32_t gd3 = le32(vgm, 0x14);
  if (gd3 != 0) {
    // Like the other offsets in the header, this one counts from its own field.
    EXPECT_EQ(vgm.substr(0x14 + gd3, 4), "Gd3 ");
  } else {
    EXPECT_EQ(d.end_offset, vgm.size() - 1);  // nothing after the end command
  }
}

std::string test_note_log(const char* end_line) {
  return std::string(
             "0 20 01\n0 23 01\n0 40 10\n0 43 00\n0 60 F0\n0 63 F0\n0 80 77\n0 83 77\n0 A0 98\n"
             "0 B0 31\n") +
         end_line;
}

TEST(RenderLog, TestNoteGivesTheChipsFirstSamples) {
  std::istringstream in(test_note_log("END 16\n"));
  const host::OplLogParse parsed = host::read_opl_log(in);
  ASSERT_EQ(parsed.error, "");
  std::vector<std::int16_t> got;
  host::render_opl_log(
      parsed.log, [&](const std::int16_t* s, std::size_t n) { got.insert(got.end(), s, s + n); });
  // END 16 asks for samples 0 to 15, so the comparison checks the count as well as each value.
  const std::vector<std::int16_t> expected = {0,    162,  1292, 2296, 3192, 3752, 4048,  4024,
                                              3704, 3048, 2256, 1340, 188,  -810, -1764, -2680};
  EXPECT_EQ(got, expected);
}

TEST(RenderLog, LogCutShortByABadLineRendersUpToItsLastGoodWrite) {
  std::istringstream in("0 43 00\n0 63 F0\n0 A3 98\n0 B3 31\n700 B3 11\n900 B3 3X\nEND 5000\n");
  const host::OplLogParse parsed = host::read_opl_log(in);
  EXPECT_EQ(parsed.error.rfind("line 6:", 0), 0u) << parsed.error;
  std::size_t made = 0;
  host::render_opl_log(parsed.log, [&](const std::int16_t*, std::size_t n) { made += n; });
  // Neither the bad line's 900 nor the END line's 5000 counts: the sound stops at the last good
  // write, at 700.
  EXPECT_EQ(made, 700u);
}

// opl2render end to end, through the shell: standard input from a file, standard output into
// a pipe (so the WAV header cannot be patched afterwards) or a file.
struct ToolRun {
  // The exit code is the tool's own, not that of the cat behind it.
  int exit_code;
  std::string out, err;
};

ToolRun run_tool(const fs::path& dir, const std::string& args, const std::string& input) {
  { std::ofstream(dir / "in.log", std::ios::binary) << input; }
  // The redirection of errors belongs to opl2render alone. The pipeline's status would be cat's,
  // so the shell exits with PIPESTATUS[0], the first command's.
  const std::string cmd = std::string(TEST_BINARY_DIR) + "/bin/opl2render " + args + " < " +
                          (dir / "in.log").string() + " 2> " + (dir / "err.txt").string() +
                          " | cat > " + (dir / "out.bin").string() + "; exit ${PIPESTATUS[0]}";
  // PIPESTATUS is bash's, while std::system runs sh. The single quotes keep sh from expanding it
  // first, so args and paths must hold no single quote.
  const std::string full = "bash -c '" + cmd + "'";
  const int status = std::system(full.c_str());
  return {WEXITSTATUS(status), slurp(dir / "out.bin"), slurp(dir / "err.txt")};
}

TEST_F(Files, Opl2RenderWritesTheWavTheChipMakes) {
  std::string log = test_note_log("");
  log += "20000 B0 11\n30000 B0 31\nEND 49716\n";
  std::istringstream in(log);
  const host::OplLogParse parsed = host::read_opl_log(in);
  ASSERT_EQ(parsed.error, "");
  std::string expected;
  host::render_opl_log(parsed.log, [&](const std::int16_t* s, std::size_t n) {
    // The low byte goes first whatever the host's byte order, as the WAV and raw outputs need it.
    for (std::size_t i = 0; i < n; ++i) {
      expected.push_back(static_cast<char>(s[i] & 0xFF));
      expected.push_back(static_cast<char>((s[i] >> 8) & 0xFF));
    }
  });

  const ToolRun wav = run_tool(dir_, "", log);
  EXPECT_EQ(wav.exit_code, 0) << wav.err;
  EXPECT_EQ(wav.err, "");
  expect_wav_header(wav.out, 49716);
  // EXPECT_TRUE on the comparison keeps a failure from printing some 99000 bytes of sound.
  EXPECT_TRUE(wav.out.substr(44) == expected);

  const ToolRun raw = run_tool(dir_, "--raw", log);
  EXPECT_EQ(raw.exit_code, 0);
  EXPECT_TRUE(raw.out == expected);

  const ToolRun to_file = run_tool(dir_, "-o " + (dir_ / "o.wav").string(), log);
  EXPECT_EQ(to_file.exit_code, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_TRUE(slurp(dir_ / "o.wav") == wav.out);
}

TEST_F(Files, Opl2RenderNamesABadLineAndWritesNothing) {
  const ToolRun r = run_tool(dir_, "", test_note_log("") + "300 B0 11\n400 B0 1\nEND 1000\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("opl2render: standard input: line 12: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(r.out, "");  // checked whole before a byte of sound goes out

  // The missing END is reported at the line where it should have stood, one past the ten writes.
  const ToolRun missing_end = run_tool(dir_, "--raw", test_note_log(""));
  EXPECT_EQ(missing_end.exit_code, 1);
  EXPECT_NE(missing_end.err.find("line 11"), std::string::npos) << missing_end.err;

  const ToolRun help = run_tool(dir_, "--help", "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: opl2render"), std::string::npos);
  const ToolRun version = run_tool(dir_, "--version", "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("opl2render ", 0), 0u);
  const ToolRun bad = run_tool(dir_, "--loud", "");
  // Exit code 2 is for a bad command line, 1 for input that cannot be used.
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("--loud"), std::string::npos);
}

}  // namespace
