// Captures of other programs read into the chip's writes: DOSBox's raw OPL capture in both its
// versions and VGM (plain and gzip-compressed) give the writes at the samples of their times,
// leave out what an OPL2 has not with a note, name each fault and its offset, and refuse more
// than 24 hours of sound; opl2render reads them by their first bytes, end to end.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/audio_files.h"
#include "host/opl_import.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The chip sample of a moment, written out independently of the reader: the first sample
// boundary (one every 72 clocks of 3579545 Hz) at or after ticks / rate seconds.
std::uint64_t sample_of(std::uint64_t ticks, std::uint64_t rate) {
  const std::uint64_t num = ticks * 3579545, den = 72 * rate;
  return num / den + (num % den != 0);
}

struct Read {
  host::OplCapture capture;
  std::vector<host::OplWrite> writes;
};

Read read(const Bytes& bytes) {
  Read r;
  r.capture =
      host::read_opl_capture(bytes, [&](const host::OplWrite& w) { r.writes.push_back(w); });
  return r;
}

std::vector<std::int16_t> render(const std::vector<host::OplWrite>& writes, std::uint64_t end) {
  host::OplLog log{writes, end};
  std::vector<std::int16_t> out;
  host::render_opl_log(
      log, [&](const std::int16_t* s, std::size_t n) { out.insert(out.end(), s, s + n); });
  return out;
}

void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A capture as a list of steps: a delay in the format's ticks, or a write (bank 1: the second
// register bank or chip).
struct Step {
  std::uint32_t delay;
  unsigned bank, reg, value;
};
Step delay(std::uint32_t ticks) { return {ticks, 0, 0, 0}; }
Step put(unsigned reg, unsigned value, unsigned bank = 0) { return {0, bank, reg, value}; }

// A song in milliseconds: a note on channel 0, struck again, with a write to the second bank
// and a wait longer than a short delay holds.
std::vector<Step> song_ms() {
  return {put(0x01, 0x20), put(0x20, 0x01),    put(0x23, 0x01), put(0x40, 0x10), put(0x43, 0x00),
          put(0x60, 0xF4), put(0x63, 0xF3),    put(0x80, 0x77), put(0x83, 0x77), put(0xA0, 0x98),
          put(0x04, 0x60), put(0x05, 0x01, 1), put(0xB0, 0x31), delay(250),      put(0xB0, 0x11),
          delay(3),        put(0xA0, 0x44),    put(0xB0, 0x32), delay(1000),     put(0xB0, 0x12),
          delay(777)};
}

// The writes of the first bank at their chip samples, and where the song ends.
std::vector<host::OplWrite> expected_writes(const std::vector<Step>& steps, std::uint64_t rate,
                                            std::uint64_t& end) {
  std::vector<host::OplWrite> w;
  std::uint64_t ticks = 0;
  for (const Step& s : steps) {
    ticks += s.delay;
    if (s.delay == 0 && s.bank == 0)
      w.push_back({sample_of(ticks, rate), static_cast<std::uint8_t>(s.reg),
                   static_cast<std::uint8_t>(s.value)});
  }
  end = sample_of(ticks, rate);
  return w;
}

// DOSBox's raw OPL capture, version 2.0: a code map of the registers in the order they come,
// the short and long delay codes after them.
Bytes dro_v2(const std::vector<Step>& steps, unsigned hardware = 2) {
  std::vector<unsigned> map;
  Bytes pairs;
  for (const Step& s : steps) {
    if (s.delay) continue;
    if (std::find(map.begin(), map.end(), s.reg) == map.end()) map.push_back(s.reg);
  }
  const unsigned short_code = static_cast<unsigned>(map.size()), long_code = short_code + 1;
  for (const Step& s : steps) {
    if (s.delay) {
      for (std::uint32_t d = s.delay; d > 0;) {
        if (d >= 256) {
          const std::uint32_t n = std::min<std::uint32_t>(d / 256, 256);
          pairs.push_back(static_cast<std::uint8_t>(long_code));
          pairs.push_back(static_cast<std::uint8_t>(n - 1));
          d -= n * 256;
        } else {
          pairs.push_back(static_cast<std::uint8_t>(short_code));
          pairs.push_back(static_cast<std::uint8_t>(d - 1));
          d = 0;
        }
      }
      continue;
    }
    const auto code = std::find(map.begin(), map.end(), s.reg) - map.begin();
    pairs.push_back(static_cast<std::uint8_t>(code | (s.bank ? 0x80 : 0)));
    pairs.push_back(static_cast<std::uint8_t>(s.value));
  }
  Bytes b = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
  put16(b, 2);
  put16(b, 0);
  put32(b, static_cast<std::uint32_t>(pairs.size() / 2));
  put32(b, 0);  // length in ms: not needed to play
  b.insert(b.end(),
           {static_cast<std::uint8_t>(hardware), 0, 0, static_cast<std::uint8_t>(short_code),
            static_cast<std::uint8_t>(long_code), static_cast<std::uint8_t>(map.size())});
  for (unsigned r : map) b.push_back(static_cast<std::uint8_t>(r));
  b.insert(b.end(), pairs.begin(), pairs.end());
  return b;
}

// Version 0.1: a byte stream with 02h/03h choosing the bank and 04h escaping registers 00h-04h;
// the hardware type in one byte or in four.
Bytes dro_v01(const std::vector<Step>& steps, bool four_byte_hardware) {
  Bytes data;
  unsigned bank = 0;
  for (const Step& s : steps) {
    if (s.delay) {
      if (s.delay <= 256) {
        data.insert(data.end(), {0x00, static_cast<std::uint8_t>(s.delay - 1)});
      } else {
        data.push_back(0x01);
        put16(data, s.delay - 1);
      }
      continue;
    }
    if (s.bank != bank) data.push_back(static_cast<std::uint8_t>(s.bank ? 0x03 : 0x02));
    bank = s.bank;
    if (s.reg <= 0x04) data.push_back(0x04);
    data.insert(data.end(), {static_cast<std::uint8_t>(s.reg), static_cast<std::uint8_t>(s.value)});
  }
  Bytes b = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
  put16(b, 0);
  put16(b, 1);
  put32(b, 0);
  put32(b, static_cast<std::uint32_t>(data.size()));
  b.push_back(1);  // OPL3
  if (four_byte_hardware) b.insert(b.end(), {0, 0, 0});
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A VGM file of version 1.51 with a YM3812 and the given data (the end command not included).
Bytes vgm(const Bytes& data, std::uint32_t version = 0x151, std::uint32_t clock = 3579545) {
  Bytes b(0x80, 0);
  b[0] = 'V', b[1] = 'g', b[2] = 'm', b[3] = ' ';
  set32(b, 0x08, version);
  set32(b, 0x34, 0x80 - 0x34);
  set32(b, 0x50, clock);
  b.insert(b.end(), data.begin(), data.end());
  set32(b, 0x04, static_cast<std::uint32_t>(b.size() - 4));
  return b;
}

Bytes vgm_data(const std::vector<Step>& steps) {
  Bytes d;
  for (const Step& s : steps) {
    if (s.delay) {
      for (std::uint32_t n = s.delay; n > 0;) {
        const std::uint32_t k = std::min<std::uint32_t>(n, 65535);
        d.push_back(0x61);
        put16(d, k);
        n -= k;
      }
    } else {
      d.insert(d.end(), {static_cast<std::uint8_t>(s.bank ? 0xAA : 0x5A),
                         static_cast<std::uint8_t>(s.reg), static_cast<std::uint8_t>(s.value)});
    }
  }
  return d;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes gzip(const Bytes& in) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, in.size()) + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(DroCapture, BothVersionsGiveTheWritesAtTheSamplesOfTheirMilliseconds) {
  std::uint64_t end = 0;
  const auto expected = expected_writes(song_ms(), 1000, end);
  ASSERT_EQ(end, sample_of(2030, 1000));
  const auto sound = render(expected, end);
  const std::pair<const char*, Bytes> files[] = {
      {"2.0", dro_v2(song_ms())},
      {"0.1, hardware in one byte", dro_v01(song_ms(), false)},
      {"0.1, hardware in four bytes", dro_v01(song_ms(), true)}};
  for (const auto& [name, bytes] : files) {
    const Read r = read(bytes);
    EXPECT_EQ(r.capture.error, "") << name;
    EXPECT_EQ(r.capture.format, host::OplCaptureFormat::kDro) << name;
    ASSERT_EQ(r.writes.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(r.writes[i].sample, expected[i].sample) << name << ", write " << i;
      EXPECT_EQ(r.writes[i].reg, expected[i].reg) << name << ", write " << i;
      EXPECT_EQ(r.writes[i].value, expected[i].value) << name << ", write " << i;
    }
    EXPECT_EQ(r.capture.end_sample, end) << name;
    ASSERT_EQ(r.capture.notes.size(), 1u) << name;
    EXPECT_EQ(r.capture.notes[0].rfind("1 write to the second register bank left out", 0), 0u)
        << r.capture.notes[0];
    EXPECT_EQ(render(r.writes, r.capture.end_sample), sound) << name;
  }
  // On dual-OPL2 hardware the second bank is the second chip.
  const Read dual = read(dro_v2(song_ms(), 1));
  ASSERT_EQ(dual.capture.notes.size(), 1u);
  EXPECT_NE(dual.capture.notes[0].find("the second chip"), std::string::npos);
}

TEST(DroCapture, FaultsNameTheirOffsetAndKeepWhatCameBefore) {
  const Bytes good = dro_v2(song_ms());
  const std::size_t pairs_at = 26 + good[25];
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  const std::size_t pairs = (good.size() - pairs_at) / 2;
  Bytes cut = good;
  cut.resize(cut.size() - 3);  // the last pair and half of the one before
  Bytes unknown_code = good;
  unknown_code[pairs_at + 2 * 13] = 0x7E;  // the first wait (after 13 writes)
  Bytes version = good;
  version[8] = 1;
  Bytes compressed = good;
  compressed[22] = 1;
  Bytes old_cut = dro_v01(song_ms(), true);
  old_cut.resize(old_cut.size() - 1);
  const Case cases[] = {
      {"cut", cut,
       "the data ends after " + std::to_string(pairs - 2) + " of " + std::to_string(pairs) +
           " pairs at offset " + std::to_string(cut.size() - 1)},
      {"unknown code", unknown_code,
       "code 7Eh is not in the code map at offset " + std::to_string(pairs_at + 2 * 13)},
      {"version", version, "DRO version 1.0 is not known (0.1 and 2.0 are) at offset 8 (0008h)"},
      {"compression", compressed, "unknown compression 1 at offset 22 (0016h)"},
      {"header", Bytes(good.begin(), good.begin() + 20), "the header ends early at offset 20"},
      {"0.1 cut", old_cut, "the data ends inside a command at offset"},
  };
  for (const Case& c : cases) {
    const Read r = read(c.bytes);
    EXPECT_EQ(r.capture.error.rfind(c.error, 0), 0u) << c.what << ": " << r.capture.error;
    EXPECT_FALSE(r.capture.too_long) << c.what;
    // Nothing past the last good write is played.
    EXPECT_EQ(r.capture.end_sample, r.writes.empty() ? 0 : r.writes.back().sample) << c.what;
  }
  EXPECT_EQ(read(unknown_code).writes.size(), 12u);  // the first bank's writes before it
}

TEST(VgmCapture, OurVgmFilesReadBackWithTheWritesAtTheirSamples) {
  // Writes at chip samples that are the first of their 44100 Hz sample come back exactly, and
  // the chip gives the same samples; another sample comes back as the one before it.
  std::vector<host::OplWrite> writes;
  std::uint64_t v = 0;
  for (const Step& s : song_ms()) {
    if (s.delay) v += s.delay * 441 / 10;
    if (!s.delay && !s.bank)
      writes.push_back({sample_of(v, 44100), static_cast<std::uint8_t>(s.reg),
                        static_cast<std::uint8_t>(s.value)});
  }
  const std::uint64_t end = sample_of(v, 44100);
  const fs::path dir = test::fresh_test_dir("opl_import_test");
  auto write_vgm = [&](const std::vector<host::OplWrite>& w) {
    host::VgmWriter out;
    EXPECT_TRUE(out.open((dir / "t.vgm").string()));
    for (const host::OplWrite& x : w) out.write(x.sample, x.reg, x.value);
    EXPECT_TRUE(out.close(end));
    const std::string s = test::slurp(dir / "t.vgm");
    return Bytes(s.begin(), s.end());
  };
  const Read r = read(write_vgm(writes));
  EXPECT_EQ(r.capture.error, "");
  EXPECT_EQ(r.capture.kind, "VGM 1.51");
  EXPECT_TRUE(r.capture.notes.empty());
  ASSERT_EQ(r.writes.size(), writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(r.writes[i].sample, writes[i].sample);
  EXPECT_EQ(r.capture.end_sample, end);
  EXPECT_EQ(render(r.writes, end), render(writes, end));

  // Sample 1 shares 44100 Hz sample 0 with sample 0; sample 2 is the first of its own.
  const Read shared = read(write_vgm({{1, 0xA0, 0x11}, {2, 0xA1, 0x22}}));
  ASSERT_EQ(shared.writes.size(), 2u);
  EXPECT_EQ(shared.writes[0].sample, 0u);
  EXPECT_EQ(shared.writes[1].sample, 2u);
  fs::remove_all(dir);
}

TEST(VgmCapture, OtherChipsAndDataBlocksAreSkippedWithANote) {
  Bytes d = {0x50, 0x9F,                                           // SN76489
             0x52, 0x28, 0x00, 0x53, 0x28, 0x01,                   // YM2612, both ports
             0x67, 0x66, 0x00, 0x04, 0,    0,    0,   1, 2, 3, 4,  // a data block of 4 bytes
             0x5A, 0xA0, 0x98,                                     // YM3812
             0x62,                                                 // 735 samples
             0xAA, 0xB0, 0x31,                                     // the second YM3812
             0x5A, 0xB0, 0x31,
             0x63,                                       // 882
             0x81,                                       // YM2612 sample, then 1 sample
             0x75,                                       // 6
             0x61, 0x10, 0x27,                           // 10000
             0x5A, 0xB0, 0x11, 0x66, 0x5A, 0xB0, 0x31};  // past the end command: not read
  const Read r = read(vgm(d));
  EXPECT_EQ(r.capture.error, "");
  ASSERT_EQ(r.writes.size(), 3u);
  EXPECT_EQ(r.writes[0].sample, 0u);
  EXPECT_EQ(r.writes[1].sample, sample_of(735, 44100));
  EXPECT_EQ(r.writes[2].sample, sample_of(735 + 882 + 1 + 6 + 10000, 44100));
  EXPECT_EQ(r.capture.end_sample, r.writes[2].sample);
  ASSERT_EQ(r.capture.notes.size(), 1u);
  EXPECT_EQ(r.capture.notes[0],
            "5 commands for other chips skipped (SN76489 1, YM2612 3, second YM3812 1)");

  // Another clock is played at ours, with a note.
  const Read other_clock = read(vgm(vgm_data({put(0xA0, 1)}) + Bytes{0x66}, 0x151, 4000000));
  EXPECT_EQ(other_clock.capture.error, "");
  ASSERT_EQ(other_clock.capture.notes.size(), 1u);
  EXPECT_NE(other_clock.capture.notes[0].find("4000000 Hz"), std::string::npos);
}

TEST(VgmCapture, FaultsNameTheirOffset) {
  const Bytes song = vgm_data({put(0xA0, 0x98), delay(100), put(0xB0, 0x31), delay(100)});
  Bytes past_eof = vgm(song + Bytes{0x66});
  set32(past_eof, 0x04, static_cast<std::uint32_t>(past_eof.size() - 4 + 10));
  Bytes data_outside = vgm(song + Bytes{0x66});
  set32(data_outside, 0x34, 0x10000);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  const Case cases[] = {
      {"1.50", vgm(song + Bytes{0x66}, 0x150),
       "VGM 1.50 has no YM3812 (1.51 and later have) at offset 8 (0008h)"},
      {"no YM3812", vgm(song + Bytes{0x66}, 0x151, 0),
       "no YM3812 in the header (its clock is 0) at offset 80"},
      {"no end", vgm(song),
       "the data ends without its end command (66h) at offset " +
           std::to_string(0x80 + song.size())},
      {"cut write", vgm(song + Bytes{0x5A, 0xB0}),
       "command 5Ah runs past the end of the data at offset " + std::to_string(0x80 + song.size())},
      {"unknown", vgm(song + Bytes{0x00, 0x66}),
       "unknown command 00h at offset " + std::to_string(0x80 + song.size())},
      {"block", vgm(song + Bytes{0x67, 0x66, 0x00, 0xFF, 0, 0, 0, 0x66}),
       "a data block of 255 bytes runs past the end of the data"},
      {"eof", past_eof, "the file ends 10 bytes before its stated end"},
      {"data offset", data_outside, "the data offset 65588 lies outside the file at offset 52"},
      {"header", Bytes{'V', 'g', 'm', ' ', 0, 0}, "the header ends early at offset 6"},
  };
  for (const Case& c : cases) {
    const Read r = read(c.bytes);
    EXPECT_EQ(r.capture.error.rfind(c.error, 0), 0u) << c.what << ": " << r.capture.error;
  }
  // A fault keeps the writes before it, and the sound up to the last of them.
  const Read cut = read(vgm(song + Bytes{0x5A, 0xB0}));
  ASSERT_EQ(cut.writes.size(), 2u);
  EXPECT_EQ(cut.capture.end_sample, sample_of(100, 44100));
}

TEST(VgmCapture, GzipCompressedReadsThroughZlib) {
  const Bytes plain =
      vgm(vgm_data({put(0xA0, 0x98), delay(4410), put(0xB0, 0x31), delay(44100)}) + Bytes{0x66});
  const Read r = read(gzip(plain));
  EXPECT_EQ(r.capture.error, "");
  EXPECT_EQ(r.capture.kind, "gzip-compressed VGM 1.51");
  ASSERT_EQ(r.writes.size(), 2u);
  EXPECT_EQ(r.writes[1].sample, sample_of(4410, 44100));
  EXPECT_EQ(r.capture.end_sample, sample_of(4410 + 44100, 44100));

  Bytes cut = gzip(plain);
  cut.resize(cut.size() / 2);
  EXPECT_EQ(read(cut).capture.error.rfind("the gzip data ends early at offset", 0), 0u)
      << read(cut).capture.error;
  Bytes damaged = gzip(plain);
  damaged[12] ^= 0xFF;
  damaged[13] ^= 0xFF;
  EXPECT_NE(read(damaged).capture.error, "");
}

TEST(CaptureLength, MoreThan24HoursOfSoundIsRefused) {
  const std::uint64_t day = 86400ull * 3579545 / 72;
  ASSERT_EQ(host::kMaxCaptureSamples, day);
  auto log = [](std::uint64_t end) {
    const std::string s = "0 A0 98\nEND " + std::to_string(end) + "\n";
    return Bytes(s.begin(), s.end());
  };
  EXPECT_EQ(read(log(day)).capture.error, "");
  EXPECT_EQ(read(log(day)).capture.end_sample, day);
  const Read long_log = read(log(day + 1));
  EXPECT_TRUE(long_log.capture.too_long);
  EXPECT_EQ(long_log.capture.error, "line 2: END 4295454001 asks for more than 24 hours of sound");
  EXPECT_TRUE(read(log(9999999999999999999ull)).capture.too_long);

  // 24 hours of 44100 Hz waits, then one more sample.
  const Bytes whole_day = vgm_data({put(0xA0, 1), delay(86400u * 44100)});
  EXPECT_EQ(read(vgm(whole_day + Bytes{0x66})).capture.end_sample, day);
  const Read long_vgm = read(vgm(whole_day + Bytes{0x70, 0x66}));
  EXPECT_TRUE(long_vgm.capture.too_long);
  EXPECT_EQ(long_vgm.capture.error.rfind("more than 24 hours of sound at offset", 0), 0u);

  // DRO: long delays of 65536 ms.
  std::vector<Step> steps = {put(0xA0, 1)};
  for (int i = 0; i < 1318; ++i) steps.push_back(delay(65536));
  EXPECT_EQ(read(dro_v2(steps)).capture.error, "");  // 86376 s
  steps.push_back(delay(65536));
  EXPECT_TRUE(read(dro_v2(steps)).capture.too_long);

  // A DRO header's length in milliseconds (at 16 in version 2.0, at 12 in 0.1) that asks for
  // more than 24 hours, whatever the waits say.
  const struct {
    Bytes dro;
    std::size_t at;
  } headers[] = {{dro_v2(song_ms()), 16}, {dro_v01(song_ms(), false), 12}};
  for (const auto& [dro, at] : headers) {
    Bytes b = dro;
    set32(b, at, 86400000);
    EXPECT_EQ(read(b).capture.error, "") << at;
    set32(b, at, 86400001);
    EXPECT_TRUE(read(b).capture.too_long) << at;
    set32(b, at, 0xFFFFFFF0);
    const Read r = read(b);
    EXPECT_TRUE(r.capture.too_long) << at;
    EXPECT_EQ(r.capture.error,
              "the header asks for 4294967280 ms, more than 24 hours of sound" +
                  std::string(at == 16 ? " at offset 16 (0010h)" : " at offset 12 (000Ch)"));
    EXPECT_TRUE(r.writes.empty()) << at;
  }
}

// A capture is refused by its first bytes when they rule one out, so that a reader need not
// read (or inflate) what follows them.
TEST(CaptureSignature, FirstBytesThatNoCaptureBeginsWithRuleItOut) {
  const struct {
    const char* what;
    Bytes first;
    bool ruled_out;
  } cases[] = {
      {"zeros", Bytes(64, 0), true},
      {"a blank first line", Bytes{' ', '\n', '0', ' ', 'A', '0', ' ', '9', '8'}, true},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'y', 'o', 'u'}, true},
      {"a write", Bytes{' ', '\t', '1', '2', ' ', 'A', '0', ' ', '9', '8'}, false},
      {"END", Bytes{'E', 'N', 'D', ' ', '1', '0', '0', '\n'}, false},
      {"blanks alone", Bytes(100, ' '), false},  // the line may begin further on
      {"DRO", Bytes{'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'}, false},
      {"VGM", Bytes{'V', 'g', 'm', ' ', 0, 0, 0, 0}, false},
      {"gzip", Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0}, false},
      {"too few to tell", Bytes(7, 0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::opl_capture_ruled_out(c.first.data(), c.first.size()), c.ruled_out) << c.what;
    // What is ruled out fails on its first line, as the whole file would.
    const std::string error = read(c.first).capture.error;
    if (c.ruled_out) {
      EXPECT_EQ(error.rfind("no DRO or VGM signature, and not a register log: line 1: ", 0), 0u)
          << c.what << ": " << error;
    }
  }

  // A gzip file of zeros is refused from its first inflated bytes: the damage further on is
  // never reached.
  Bytes zeros = gzip(Bytes(4 << 20, 0));
  zeros[zeros.size() - 6] ^= 0xFF;  // the trailer's check value
  const Read r = read(zeros);
  EXPECT_EQ(r.capture.error.rfind("no DRO or VGM signature, and not a register log: line 1: ", 0),
            0u)
      << r.capture.error;
  EXPECT_EQ(r.capture.kind, "gzip-compressed register log");
  // As is a damaged one whose data could be a capture.
  Bytes log = gzip(Bytes(4 << 20, ' '));
  log[log.size() - 6] ^= 0xFF;
  EXPECT_EQ(read(log).capture.error.rfind("the gzip data is damaged", 0), 0u)
      << read(log).capture.error;
}

// opl2render end to end: the capture named on the command line, outputs to files.
class Tool : public test::InFreshDir<> {
 protected:
  void save(const char* name, const Bytes& b) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  test::ShellResult run(const std::string& args) const {
    return test::shell(std::string(TEST_BINARY_DIR) + "/bin/opl2render " + args);
  }
};

TEST_F(Tool, ReadsACaptureByItsFirstBytesAndWritesWhatRadplayWrites) {
  save("capture", dro_v2(song_ms()));
  const test::ShellResult r = run(path("capture") + " -o " + path("out.wav") + " --opl-log " +
                                  path("out.log") + " --vgm " + path("out.vgm"));
  EXPECT_EQ(r.code, 0) << r.output;
  // One line: what was left out.
  EXPECT_EQ(r.output, "opl2render: " + path("capture") +
                          ": 1 write to the second register bank left out (the YM3812 has one "
                          "bank)\n");
  std::uint64_t end = 0;
  const auto expected = expected_writes(song_ms(), 1000, end);
  const std::string wav = test::slurp(dir_ / "out.wav");
  ASSERT_EQ(wav.size(), 44 + 2 * end);
  const auto sound = render(expected, end);
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(),
                         reinterpret_cast<const std::int16_t*>(wav.data() + 44)));
  // The register log holds the writes at their samples, and reads back as the same capture.
  std::string log;
  char line[64];
  for (const host::OplWrite& w : expected) {
    std::snprintf(line, sizeof line, "%llu %02X %02X\n", static_cast<unsigned long long>(w.sample),
                  w.reg, w.value);
    log += line;
  }
  log += "END " + std::to_string(end) + "\n";
  EXPECT_EQ(test::slurp(dir_ / "out.log"), log);
  // The VGM file plays the same writes (at the 44100 Hz samples of theirs).
  const std::string v = test::slurp(dir_ / "out.vgm");
  const Read back = read(Bytes(v.begin(), v.end()));
  EXPECT_EQ(back.capture.error, "");
  EXPECT_EQ(back.writes.size(), expected.size());
  EXPECT_EQ(back.capture.end_sample, end);

  // A gzip-compressed VGM through a pipe, as a raw stream.
  save("capture.vgz",
       gzip(vgm(vgm_data({put(0xA0, 0x98), put(0xB0, 0x31), delay(441)}) + Bytes{0x66})));
  const test::ShellResult raw = run("--raw < " + path("capture.vgz") + " | wc -c");
  EXPECT_EQ(raw.code, 0);
  EXPECT_EQ(std::stoul(raw.output), 2 * sample_of(441, 44100));
}

TEST_F(Tool, FaultsAreOneLineWithTheFileAndTheOffset) {
  Bytes cut = dro_v2(song_ms());
  cut.resize(cut.size() - 3);
  save("cut.dro", cut);
  const test::ShellResult r = run(path("cut.dro") + " -o " + path("out.wav"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("opl2render: " + path("cut.dro") + ": the data ends after "),
            std::string::npos)
      << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(dir_ / "out.wav"));  // a damaged capture writes nothing

  // Too long: refused, nothing written.
  save("day.log",
       Bytes{'E', 'N', 'D', ' ', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '\n'});
  const test::ShellResult day = run(path("day.log") + " -o " + path("day.wav"));
  EXPECT_EQ(day.code, 1);
  EXPECT_EQ(day.output, "opl2render: " + path("day.log") +
                            ": line 1: END 9999999999 asks for more than 24 hours of sound\n");
  EXPECT_FALSE(fs::exists(dir_ / "day.wav"));

  // A device that never ends is refused at its first bytes; a file larger than a capture may be,
  // by its size, unread.
  const std::string no_capture =
      ": no DRO or VGM signature, and not a register log: line 1: "
      "expected \"SAMPLE REG VAL\" (decimal, two hex digits, two hex "
      "digits)\n";
  const test::ShellResult zero = run("/dev/zero -o " + path("zero.wav"));
  EXPECT_EQ(zero.code, 1);
  EXPECT_EQ(zero.output, "opl2render: /dev/zero" + no_capture);
  const test::ShellResult piped = run("-o " + path("zero.wav") + " < /dev/zero");
  EXPECT_EQ(piped.code, 1);
  EXPECT_EQ(piped.output, "opl2render: standard input" + no_capture);
  save("huge.log", Bytes{'0', ' ', 'A', '0', ' ', '9', '8', '\n'});
  fs::resize_file(dir_ / "huge.log", (std::uintmax_t{1} << 30) + 1);  // sparse
  const test::ShellResult huge = run(path("huge.log") + " -o " + path("huge.wav"));
  EXPECT_EQ(huge.code, 1);
  EXPECT_EQ(huge.output, "opl2render: " + path("huge.log") + ": larger than 1024 MiB\n");
  EXPECT_FALSE(fs::exists(dir_ / "zero.wav"));
  EXPECT_FALSE(fs::exists(dir_ / "huge.wav"));

  const test::ShellResult missing = run(path("none.dro") + " -o " + path("none.wav"));
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.output, "opl2render: " + path("none.dro") + ": No such file or directory\n");
  // Outputs over the capture, or two of one name, are refused before anything is read.
  EXPECT_EQ(run(path("cut.dro") + " -o " + path("cut.dro")).code, 2);
  EXPECT_EQ(test::slurp(dir_ / "cut.dro").size(), cut.size());
  EXPECT_EQ(run(path("cut.dro") + " -o " + path("x") + " --vgm " + path("x")).code, 2);
  EXPECT_EQ(run(path("a.dro") + " " + path("b.dro")).code, 2);
}

}  // namespace
