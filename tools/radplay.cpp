// radplay: plays a RAD version 1 module file through the same player that loader uses, on the
// emulated PC: rad_install, rad_play, and the ticks come from the timer interrupt.
//
//   radplay FILE                       live through the sound device until a key or Ctrl-C
//   radplay FILE --wav OUT [--seconds N | --loops N] [--opl-log LOG] [--opl-bus-log LOG]
//               [--vgm OUT]
//   radplay FILE --info
//
// A file from disk is untrusted: it is validated before it plays, and rejected with one line
// naming the fault and its offset. The outputs are written as the programs' captures are
// (host/output_file.h): whole under their names when the render ended well, else not at all.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/cp437.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "host/printable.h"
#include "host/radplay/radplay_host.h"
#include "host/radplay_clock.h"
#include "host/raw_terminal.h"
#include "host/signals.h"
#include "host/sound_device.h"
#include "host/test_setting.h"
#include "host/text_ansi.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "rad/player.h"
#include "rad/validate.h"
#include "radplay/radplay_program.h"
#include "tools/radplay_options.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadFile = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOutput = 3;  // no sound device, or an output file that cannot be written
constexpr std::size_t kMaxWarnings = 20;

// The longest render or play that --seconds or --loops may ask for, with the one line that
// says so for both.
constexpr double kLimitSeconds = host::cli::kLongestRunSeconds;
constexpr const char* kLimitLine = host::cli::kLongestRunLine;

// Where --loops stops at the latest: the limit, or in the tests' build a shorter time
// (BBSADS_TEST_LOOPS_LIMIT_SECONDS), so that the limit's message is seen without rendering 24
// hours.
double loops_limit_seconds() {
  const char* text = host::test_setting("BBSADS_TEST_LOOPS_LIMIT_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0;
  return seconds > 0 && seconds < kLimitSeconds ? seconds : kLimitSeconds;
}

// One line on standard error, with the names and texts in it printable.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  std::string line(static_cast<std::size_t>(std::max(0, std::vsnprintf(nullptr, 0, format, args))),
                   '\0');
  std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  va_end(args);
  std::fprintf(stderr, "radplay: %s\n", host::printable(line).c_str());
}

// The refusal of --loops that last longer than the limit.
int loops_too_long(const std::string& file, int loops, int passes) {
  say("%s: --loops %d: %s; %d of %d passes fit in it", file.c_str(), loops, kLimitLine, passes,
      loops);
  return kExitUsage;
}

// --- --info -----------------------------------------------------------------------------

std::string hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v);
  return text;
}

// printf into a string.
[[gnu::format(printf, 2, 3)]] void add(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) out.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

std::string info_text(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::string out;
  const RadModule m{bytes.data(), static_cast<std::uint16_t>(bytes.size())};
  ModuleIndex index;
  module_walk(m, index);
  const std::uint8_t flags = bytes[17];
  add(out, "file:        %s, %s, RAD version 1.0\n", host::printable(name).c_str(),
      host::counted(bytes.size(), "byte").c_str());
  add(out, "flags:       %s%s%s, initial speed %u\n", hex2(flags).c_str(),
      flags & 0x80 ? ", description" : "", flags & 0x40 ? ", slow timer" : "", index.initial_speed);
  add(out, "speed:       %u ticks a line%s\n", index.initial_speed,
      index.initial_speed == 0 ? " (0: 256 ticks)" : "");
  add(out, "timer:       %s\n", index.slow_timer ? "slow timer, the standard 18.2 Hz" : "50 Hz");
  if (flags & 0x80) {
    add(out, "description:\n  ");
    for (std::size_t at = 18; at < bytes.size() && bytes[at] != 0; ++at) {
      const std::uint8_t c = bytes[at];
      if (c == 1) {
        add(out, "\n  ");
      } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        const std::string_view utf8 = cp437_to_utf8(c);
        out += utf8;
      }
    }
    add(out, "\n");
  }
  int count = 0;
  for (std::uint16_t at : index.instrument) count += at != 0;
  add(out, "instruments: %d\n", count);
  for (int n = 1; n <= kRadInstruments; ++n) {
    const std::uint16_t at = index.instrument[n - 1];
    if (at == 0) continue;
    add(out, "  %2d at %5u:", n, at);
    for (int i = 0; i < kRadInstrumentBytes; ++i) add(out, " %02X", bytes[at + i]);
    add(out, "\n");
  }
  add(out, "order list:  %u entries at %u:", index.order_length, index.order_list);
  for (int i = 0; i < index.order_length; ++i) {
    const int e = module_order_entry(m, index, static_cast<std::uint16_t>(i));
    if (i % 16 == 0) add(out, "\n  %3d:", i);
    if (e < 0) {
      add(out, "   ?");
    } else if (e & kRadJumpMarker) {
      add(out, " J%-2d", e & 0x7F);
    } else {
      add(out, " %3d", e);
    }
  }
  add(out, "\npatterns:    table at %u\n", index.pattern_table);
  for (int p = 0; p < kRadPatterns; ++p) {
    const std::uint16_t at = module_pattern_offset(m, index, p);
    if (at == 0) continue;
    std::string lines;
    int stored = 0;
    for (PatternWalk walk = pattern_walk(m, at); pattern_next_line(walk);) {
      ++stored;
      lines += " " + std::to_string(walk.line);
    }
    add(out, "  %2d at %5u: %2d stored lines:%s\n", p, at, stored, lines.c_str());
  }
  return out;
}

// A signal ends the run with the shell's code for it, whenever it comes: while the module is
// read, while an output waits for its reader, while the player starts or plays.
int stopped_by(int signal, bool files) {
  if (files) say("stopped by %s; no file was written", host::signal_name(signal));
  return host::exit_code_of_signal(signal);
}

int print(const std::string& text) {
  if (const std::string error = host::write_standard_output(stdout, text); !error.empty()) {
    say("%s", error.c_str());
    return kExitBadFile;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // From the start, so that a closed pipe is a write error like any other.
  const host::SignalWatch signals;
  RadplayOptions o;
  if (const std::string error = parse_radplay(argc, argv, o); !error.empty()) {
    say("%s", error.c_str());
    return kExitUsage;
  }
  if (o.help || o.version) return host::cli::answer(radplay_command(), o.help);

  // The module is opened, and noted as the run's input, before any output is; an output of its
  // name is refused with the outputs that name one file.
  host::InputFile file;
  if (!file.open(o.file, "the module")) {
    say("%s: %s", o.file.c_str(), file.error().c_str());
    return kExitBadFile;
  }
  const std::vector<host::OutputName> names = [&] {
    std::vector<host::OutputName> n;
    if (!o.wav_path.empty()) n.push_back({"--wav", o.wav_path});
    if (!o.opl_log_path.empty()) n.push_back({"--opl-log", o.opl_log_path});
    if (!o.opl_bus_log_path.empty()) n.push_back({"--opl-bus-log", o.opl_bus_log_path});
    if (!o.vgm_path.empty()) n.push_back({"--vgm", o.vgm_path});
    return n;
  }();
  if (const std::string shared = host::find_shared_output(names); !shared.empty()) {
    say("%s", shared.c_str());
    return kExitUsage;
  }

  std::string error;
  std::vector<std::uint8_t> module;
  if (!host::read_module(file, module, error)) {
    if (file.signal() != 0) return stopped_by(file.signal(), !names.empty());
    say("%s: %s", o.file.c_str(), file.error().empty() ? error.c_str() : file.error().c_str());
    return kExitBadFile;
  }
  const RadValidation v = rad_validate(module.data(), module.size());
  if (!v.ok()) {
    say("%s: %s", o.file.c_str(), rad_finding_line(v.fault_at).c_str());
    return kExitBadFile;
  }
  for (std::size_t i = 0; i < v.warnings.size() && i < kMaxWarnings; ++i) {
    say("%s: warning: %s", o.file.c_str(), rad_finding_line(v.warnings[i]).c_str());
  }
  if (v.warnings.size() > kMaxWarnings) {
    say("%s: %s more", o.file.c_str(),
        host::counted(v.warnings.size() - kMaxWarnings, "warning").c_str());
  }
  if (o.info) return print(info_text(o.file, module));

  const bool render = !o.wav_path.empty() || !o.opl_log_path.empty() ||
                      !o.opl_bus_log_path.empty() || !o.vgm_path.empty();
  const bool live = !render;
  if (live && !host::SoundDevice::built()) {
    say("built without the sound device; use --wav, --opl-log, --opl-bus-log or --vgm");
    return kExitUsage;
  }
  radplay_session.module = module.data();
  radplay_session.module_bytes = static_cast<std::uint16_t>(module.size());
  pc::Time end_time = 0;
  if (o.seconds > 0) {
    end_time = pc::ms_to_time(o.seconds * 1000);
  } else {
    radplay_session.loops = o.loops > 0 ? o.loops : render ? 1 : 0;
    end_time = live && radplay_session.loops == 0 ? ~pc::Time{0}
                                                  : pc::ms_to_time(loops_limit_seconds() * 1000);
  }
  // Passes that cannot all end in the limit are refused before any is made: the walk of the
  // module finds when each ends (a pass can end no sooner than its tick, counted from the start).
  if (o.seconds == 0 && radplay_session.loops > 0) {
    const RadModule m{radplay_session.module, radplay_session.module_bytes};
    const std::uint64_t last_tick =
        pc::ms_to_time(loops_limit_seconds() * 1000) / (radplay_tick_counts(m) * pc::kPitDivider);
    if (const int passes = radplay_walk_passes(m, radplay_session.loops, last_tick).passes;
        passes < radplay_session.loops)
      return loops_too_long(o.file, radplay_session.loops, passes);
  }
  host::RadplayTimer timer(end_time);
  radplay_session.clock = &timer;

  host::RawTerminal terminal;
  if (live) terminal.enable(host::RawTerminal::CtrlC::signal);
  std::atexit(host::RawTerminal::restore);

  host::Outputs outputs;
  host::RadplayHost host(
      {o.wav_path, o.opl_log_path, o.opl_bus_log_path, o.vgm_path, o.loops, live}, timer, outputs);
  if (!host.open(error)) {
    if (outputs.stopped()) return stopped_by(host::SignalWatch::first(), render);
    say("%s", error.c_str());
    return kExitOutput;
  }
  pc::run(pc::Program{"radplay", radplay_reset_globals, radplay_main}, host, pc::Config{});
  const std::string written = host.finish(pc::now() / pc::kOplSampleCycles);
  host::RawTerminal::restore();
  host.check();  // a signal while the outputs were completed counts too
  if (host.signal() != 0 && !host.write_failed()) {
    outputs.discard();
    return stopped_by(host.signal(), render);
  }
  if (radplay_refused(radplay_session.status)) {
    say("%s: the player refused the module: %s", o.file.c_str(),
        radplay_refusal(radplay_session.status));
    return kExitBadFile;
  }
  if (!written.empty()) {
    outputs.discard();
    say("%s", written.c_str());
    return kExitOutput;
  }
  if (radplay_session.loops > 0 && radplay_session.passes < radplay_session.loops &&
      !host.stopped_by_key()) {
    outputs.discard();
    return loops_too_long(o.file, radplay_session.loops, radplay_session.passes);
  }
  if (const std::string committed = outputs.commit(); !committed.empty()) {
    outputs.discard();
    say("%s", committed.c_str());
    return kExitOutput;
  }
  return kExitOk;
}
