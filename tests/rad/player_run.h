// Runs programs that use the player on the emulated PC, in-process, and records every write
// that reaches the sound chip with the sample and the timer interrupt at which it landed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "rad/rad.h"

namespace radtest {

struct Write {
  std::uint64_t sample;
  std::uint64_t irq;  // interrupts taken on IRQ0 when the write landed
  std::uint8_t reg;
  std::uint8_t value;
};

class Recorder : public pc::Host {
 public:
  void on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) override {
    writes.push_back({sample, pc::irq0_count(), reg, value});
  }
  // Ends the program from outside (like Ctrl-C) at an emulated time, when one is set.
  void on_tick(pc::Time now) override {
    if (halt_at != 0 && now >= halt_at && !halt_requested) {
      halt_requested = true;
      halt_inside_interrupt = !pc::interrupts_enabled();
      pc::request_halt(halt_code);
    }
  }
  std::vector<Write> writes;
  pc::Time halt_at = 0;
  std::uint16_t halt_code = 0;
  bool halt_requested = false;
  bool halt_inside_interrupt = false;
};

// The recorder of the program that runs now, for bodies that look at the writes so far.
inline Recorder* recorder = nullptr;

// The program that pc::run starts: its body is whatever the test gives.
inline std::function<void()> program_body;
inline void program_main() { program_body(); }
inline void program_reset() { rad_reset_globals(); }

struct ProgramRun {
  int exit_code = 0;
  std::vector<Write> writes;
  bool halt_inside_interrupt = false;
};

inline ProgramRun run_program(std::function<void()> body, const pc::Config& config = {},
                              pc::Time halt_at = 0, std::uint16_t halt_code = 0) {
  program_body = std::move(body);
  Recorder host;
  host.halt_at = halt_at;
  host.halt_code = halt_code;
  recorder = &host;
  ProgramRun run;
  run.exit_code = pc::run(pc::Program{"radtest", program_reset, program_main}, host, config);
  recorder = nullptr;
  run.writes = std::move(host.writes);
  run.halt_inside_interrupt = host.halt_inside_interrupt;
  return run;
}

// Waits in the main flow for a time longer than delay_ms takes at once.
inline void wait_ms(std::uint32_t ms) {
  for (; ms > 60000; ms -= 60000) delay_ms(60000);
  delay_ms(static_cast<std::uint16_t>(ms));
}

// A module played from the timer interrupt: install, play, then wait.
struct Play : ProgramRun {
  RadStatus status = 0xFF;
  std::uint64_t irq_at_play = 0;  // ticks after rad_play are irq_at_play + 1, + 2, ...

  // The writes of tick k (1 = the first after rad_play), as "REG=VAL" in hex.
  std::string tick(int k) const {
    std::string text;
    for (const Write& w : writes) {
      if (w.irq != irq_at_play + k) continue;
      char item[8];
      std::snprintf(item, sizeof item, "%s%02X=%02X", text.empty() ? "" : " ", w.reg, w.value);
      text += item;
    }
    return text;
  }
  // The ticks 1..count at which the register was written, and the values.
  std::vector<std::pair<int, std::uint8_t>> writes_to(std::uint8_t reg, int count = 1 << 30) const {
    std::vector<std::pair<int, std::uint8_t>> out;
    for (const Write& w : writes) {
      const std::int64_t k = static_cast<std::int64_t>(w.irq - irq_at_play);
      if (w.irq > irq_at_play && k <= count && w.reg == reg)
        out.push_back({static_cast<int>(k), w.value});
    }
    return out;
  }
  // The ticks at which a note started on channel c: A0h + c, then B0h + c with the key-on bit.
  std::vector<int> note_starts(int channel) const {
    std::vector<int> out;
    for (std::size_t i = 1; i < writes.size(); ++i) {
      const Write& w = writes[i];
      if (w.irq > irq_at_play && w.reg == 0xB0 + channel && (w.value & 0x20) &&
          writes[i - 1].reg == 0xA0 + channel) {
        out.push_back(static_cast<int>(w.irq - irq_at_play));
      }
    }
    return out;
  }
};

// length, when given, is the module's length within the bytes: what lies after it must never
// be read.
inline Play play(const std::vector<std::uint8_t>& module, std::uint32_t ms,
                 const pc::Config& config = {}, std::size_t length = SIZE_MAX) {
  static std::vector<std::uint8_t> bytes;
  static std::size_t module_length;
  bytes = module;
  module_length = std::min(length, bytes.size());
  Play result;
  ProgramRun run = run_program(
      [&result, ms] {
        rad_install();
        result.status =
            rad_play(RadModule{bytes.data(), static_cast<std::uint16_t>(module_length)});
        result.irq_at_play = pc::irq0_count();
        wait_ms(ms);
      },
      config);
  result.exit_code = run.exit_code;
  result.writes = std::move(run.writes);
  return result;
}

}  // namespace radtest
