// The sound chip alone, on two streams of writes:
//
//   sparse  music: nine channels sounding (FM and additive, some with vibrato or tremolo, some
//           sustained, some decaying), new notes with their instruments on four channels eight
//           times a second, about 500 writes a second as the loader's tune
//   dense   writes 3 to 8 samples apart to every kind of register (operators, channels, BDh,
//           08h, 01h's enable bit, the timers), values from a seeded generator (BDh's drum keys
//           at random, its depths and rhythm mode switched now and then), as chip music
//           captured from games or a program that streams samples through the chip
//
// Each is handed to the chip the way a player of a capture hands it (writes ahead with their
// samples, then the samples in batches). Prints, for each stream, the samples per host second
// and the multiple of real time, listening and not listening, and the dense stream's time
// against the sparse one's. `opl2_bench [SECONDS] [sparse|dense]` runs one stream alone.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/opl2.h"

namespace {

struct Write {
  std::uint64_t sample;
  std::uint8_t reg, value;
};

void w(std::vector<Write>& out, std::uint64_t sample, unsigned reg, unsigned value) {
  out.push_back({sample, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)});
}

constexpr unsigned kFNumbers[12] = {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

// A note start with its instrument, as a player writes it: key off, the two operators' five
// registers, feedback and connection, the carrier's level again, the F-number and key on, one
// to two samples apart.
void note(std::vector<Write>& s, std::uint64_t at, unsigned ch, unsigned strike) {
  const unsigned m = ch % 3 + 8 * (ch / 3), k = m + 3;
  const bool sustained = (ch + strike) % 2 == 0;
  const unsigned lfo = ch % 3 == 1 ? 0x40 : ch % 3 == 2 ? 0x80 : 0x00;
  const unsigned f = kFNumbers[(strike + ch * 5) % 12], block = 2 + (ch + strike) % 4;
  const unsigned regs[15][2] = {{0xB0 + ch, block << 2 | f >> 8},
                                {0x20 + m, lfo | (sustained ? 0x20 : 0) | (1 + ch % 4)},
                                {0x20 + k, lfo | (sustained ? 0x20 : 0) | 0x01},
                                {0x40 + m, 0x10 + ch},
                                {0x40 + k, 0x04 + strike % 8},
                                {0x60 + m, 0xE4},
                                {0x60 + k, sustained ? 0xF3u : 0xD2u},
                                {0x80 + m, 0x34},
                                {0x80 + k, sustained ? 0x45u : 0x24u},
                                {0xE0 + m, ch % 4},
                                {0xE0 + k, (ch / 2) % 4},
                                {0xC0 + ch, (ch % 4) << 1 | (ch % 3 == 2 ? 1 : 0)},
                                {0x40 + k, 0x04 + strike % 8},
                                {0xA0 + ch, f & 0xFF},
                                {0xB0 + ch, 0x20 | block << 2 | f >> 8}};
  for (unsigned i = 0; i < 15; ++i) w(s, at + i + i / 2, regs[i][0], regs[i][1]);
}

// About 500 writes a second, as the loader's tune has: a line every 6000 samples (8.3 a
// second), a new note on four of the nine channels in turn on each.
std::vector<Write> sparse_stream(std::size_t samples) {
  std::vector<Write> s;
  w(s, 0, 0x01, 0x20);
  w(s, 0, 0xBD, 0xC0);  // deep tremolo and vibrato
  for (unsigned ch = 0; ch < 9; ++ch) note(s, 30 * ch, ch, 0);
  constexpr std::size_t kLine = 6000;
  unsigned next = 0;
  for (std::size_t at = kLine, line = 1; at + 30 < samples; at += kLine, ++line)
    for (unsigned i = 0; i < 4; ++i, next = (next + 1) % 9)
      note(s, at + 30 * i, next, static_cast<unsigned>(line));
  return s;
}

// A small generator of our own, so that the stream is the same everywhere.
struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
  }
  unsigned below(unsigned n) { return next() % n; }
};

std::vector<Write> dense_stream(std::size_t samples) {
  std::vector<Write> s;
  Random r{0x0B15'AD5E'0F12'2024};
  constexpr unsigned kOffsets[18] = {0,    1,    2,    3,    4,    5,    8,    9,    10,
                                     0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  w(s, 0, 0x01, 0x20);
  unsigned rhythm = 0, depths = 0xC0;
  for (std::uint64_t at = 0; at < samples; at += 3 + r.below(6)) {
    const unsigned pick = r.below(100), value = r.below(256);
    if (pick < 60) {  // an operator's register, its slot and kind at random
      static constexpr unsigned kGroups[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
      w(s, at, kGroups[r.below(5)] + kOffsets[r.below(18)], value);
    } else if (pick < 90) {  // a channel's F-number, key and block, or feedback and connection
      static constexpr unsigned kKinds[3] = {0xA0, 0xB0, 0xC0};
      w(s, at, kKinds[r.below(3)] + r.below(9), value);
    } else if (pick < 95) {  // the drums' keys; rhythm mode and the depths now and then
      if (r.below(50) == 0) rhythm ^= 0x20;
      if (r.below(50) == 0) depths = value & 0xC0;
      w(s, at, 0xBD, depths | rhythm | (value & 0x1F));
    } else if (pick < 97) {
      w(s, at, 0x08, value & 0x40);  // note select (no composite sine mode)
    } else if (pick < 98) {
      w(s, at, 0x01, value & 0x20);  // waveform select's enable (no test bits)
    } else {                         // the timers: a preset, or a start with the flags reset
      const unsigned reg = 2 + r.below(3);
      w(s, at, reg, reg == 4 ? (value & 0x63) : value);
    }
  }
  return s;
}

double run(const std::vector<Write>& stream, bool listen, std::size_t samples,
           std::uint64_t& checksum) {
  pc::Opl2 opl;
  opl.reset();
  std::vector<std::int16_t> buffer(1024);
  std::size_t done = 0;
  auto make_until = [&](std::uint64_t sample) {
    while (done < sample) {
      const std::size_t n = std::min<std::size_t>(buffer.size(), sample - done);
      opl.generate(listen ? buffer.data() : nullptr, n);
      if (listen)
        for (std::size_t i = 0; i < n; ++i)
          checksum = checksum * 31 + static_cast<std::uint16_t>(buffer[i]);
      done += n;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Write& wr : stream) {
    if (opl.writes_on_their_way() >= pc::Opl2::kWriteBatch) make_until(wr.sample);
    opl.write(0, wr.reg);
    opl.write(1, wr.value, wr.sample);
  }
  make_until(samples);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const char* only = argc > 2 ? argv[2] : nullptr;
  const auto samples = static_cast<std::size_t>(seconds * pc::Opl2::kSampleHz);
  struct Stream {
    const char* name;
    std::vector<Write> writes;
    double listening = 0;
  };
  if (only && std::strcmp(only, "sparse") != 0 && std::strcmp(only, "dense") != 0) {
    std::fprintf(stderr, "opl2_bench: no stream %s (sparse or dense)\n", only);
    return 2;
  }
  Stream streams[2] = {{"sparse", sparse_stream(samples)}, {"dense", dense_stream(samples)}};
  for (Stream& st : streams) {
    if (only && std::strcmp(only, st.name) != 0) continue;
    for (bool listen : {true, false}) {
      std::uint64_t checksum = 0;
      const double took = run(st.writes, listen, samples, checksum);
      const double rate = samples / took;
      if (listen) st.listening = took;
      std::printf(
          "%-6s %-14s %.0f s of sound, %zu writes, in %.3f s: %.1f million samples/s, "
          "%.0fx real time",
          st.name, listen ? "listening:" : "not listening:", seconds, st.writes.size(), took,
          rate / 1e6, rate / pc::Opl2::kSampleHz);
      if (listen) std::printf(", checksum %016llx", static_cast<unsigned long long>(checksum));
      std::printf("\n");
    }
  }
  if (!only)
    std::printf("dense / sparse, listening: %.2f\n", streams[1].listening / streams[0].listening);
  return 0;
}
