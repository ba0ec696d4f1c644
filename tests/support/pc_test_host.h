// Helpers for tests that run code on the emulated PC in-process.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "pc/host.h"
#include "pc/pc.h"

namespace test {

// A host that records refreshes and register writes, and runs a hook on every tick.
class RecordingHost : public pc::Host {
 public:
  struct Write {
    std::uint64_t sample;
    std::uint8_t reg, value;
  };
  std::function<void(pc::Time)> tick;
  bool keep_frames = false;
  std::vector<std::vector<std::uint8_t>> frames;  // mode 13h pixels of each refresh
  std::vector<pc::Time> frame_times;
  std::vector<Write> writes;
  std::vector<std::int16_t> samples;
  bool listen = false;

  void on_tick(pc::Time now) override {
    if (tick) tick(now);
  }
  void on_frame(const pc::Frame& f) override {
    frame_times.push_back(f.time);
    if (keep_frames && f.pixels) frames.emplace_back(f.pixels, f.pixels + 64000);
  }
  void on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) override {
    writes.push_back({sample, reg, value});
  }
  void on_opl_samples(const std::int16_t* s, std::size_t n) override {
    samples.insert(samples.end(), s, s + n);
  }
  bool wants_samples() const override { return listen; }
};

inline void no_globals() {}

// Runs a procedure as a program on a freshly powered-on PC; returns the exit code.
inline int run(void (*main)(), pc::Host& host, const pc::Config& config = {},
               void (*reset)() = no_globals) {
  return pc::run(pc::Program{"test", reset, main}, host, config);
}
inline int run(void (*main)(), const pc::Config& config = {}) {
  RecordingHost host;
  return run(main, host, config);
}

inline const std::uint8_t* mem(pc::Addr a) { return pc::memory() + a; }

// The heap that a program's list of its heap blocks (loader_heap_blocks, ...) takes on the
// emulated PC, which rounds each block to 8 bytes.
inline std::uint32_t heap_bytes_of(void (*blocks)(void (*take)(std::uint16_t bytes))) {
  static std::uint32_t sum;
  sum = 0;
  blocks([](std::uint16_t bytes) { sum += (bytes + 7u) & ~7u; });
  return sum;
}

}  // namespace test
