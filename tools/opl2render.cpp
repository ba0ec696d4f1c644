// opl2render: renders a capture of OPL2 register writes through the emulated chip: our register
// log (--opl-log), our bus log (--opl-bus-log), DOSBox's raw OPL capture (.dro) or a VGM file
// with YM3812 commands (.vgm, .vgz), told apart by their first bytes (a bus log by its lines).
// The sound goes out as a WAV at 49716 Hz, or with --raw as bare 16-bit little-endian samples;
// --opl-log and --vgm write the writes again, as radplay does.
//
// The capture is read whole (or as far as its first bytes, when they are no capture's) and
// checked before anything is written: a damaged one, or one that asks for more than 24 hours of
// sound, is one line naming the file, the place and the fault, exit code 1, with nothing written
// (a failed run leaves no output, as every run's outputs).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/audio_files.h"
#include "host/input_file.h"
#include "host/opl_import.h"
#include "host/output_file.h"
#include "host/printable.h"
#include "host/signals.h"
#include "pc/opl2.h"
#include "tools/opl2render_options.h"

namespace {

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "opl2render: %s\n", host::printable(message).c_str());
  return code;
}

// The whole capture, or its first bytes when they already rule one out (/dev/zero is refused
// at its first chunk); a file larger than a capture may be is refused by its size when it
// states one, else as soon as the reading passes it. False with the line that says why (a
// signal that ended the wait for it is the file's signal()).
bool read_input(host::InputFile& file, std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::string too_large =
      "larger than " + std::to_string(host::kMaxCaptureBytes >> 20) + " MiB";
  if (file.regular_size() && *file.regular_size() > host::kMaxCaptureBytes) {
    error = too_large;
    return false;
  }
  const bool read =
      file.read(bytes, host::kMaxCaptureBytes, [](const std::vector<std::uint8_t>& b) {
        return host::opl_capture_ruled_out(b.data(), b.size());
      });
  if (!read) {
    error = file.error();
    return false;
  }
  if (file.more()) {
    error = too_large;
    return false;
  }
  return true;
}

// The sound as bare 16-bit little-endian samples.
bool write_raw(host::OutputFile& out, const std::int16_t* s, std::size_t n) {
  unsigned char buf[2048];
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, sizeof buf / 2);
    for (std::size_t i = 0; i < k; ++i) {
      const auto v = static_cast<std::uint16_t>(s[i]);
      buf[2 * i] = static_cast<unsigned char>(v);
      buf[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    if (!out.write(buf, 2 * k)) return false;
    s += k;
    n -= k;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // From the start: a signal ends the run with the shell's code for it, also while the capture
  // is waited for (a FIFO, a pipe, a terminal), and a closed pipe is a write error like any
  // other.
  const host::SignalWatch signals;
  Opl2renderOptions o;
  if (const std::string error = parse_opl2render(argc, argv, o); !error.empty())
    return fail(error, 2);
  if (o.help || o.version) return host::cli::answer(opl2render_command(), o.help);
  const bool raw = o.raw;
  const std::string &in_path = o.in_path, &out_path = o.out_path, &log_path = o.log_path,
                    &vgm_path = o.vgm_path;
  // Standard output gets the sound unless it is a terminal; with nothing else to write that is
  // a mistake.
  const bool from_stdin = in_path.empty() || in_path == "-";
  const bool sound = !out_path.empty() || !isatty(STDOUT_FILENO);
  if (!sound && log_path.empty() && vgm_path.empty())
    return fail("the sound would go to the terminal: name a file with -o or redirect it", 2);
  // The capture is opened, and noted as the run's input, before any output is; an output of its
  // name (standard output too) is refused with the outputs that name one file.
  const std::string in_name = from_stdin ? "standard input" : in_path;
  host::InputFile file;
  if (!file.open(from_stdin ? "-" : in_path, "the capture"))
    return fail(in_name + ": " + file.error(), 1);
  std::vector<host::OutputName> names;
  if (sound)
    names.push_back(out_path.empty() ? host::OutputName{"standard output", "/dev/stdout"}
                                     : host::OutputName{"-o", out_path});
  if (!log_path.empty()) names.push_back({"--opl-log", log_path});
  if (!vgm_path.empty()) names.push_back({"--vgm", vgm_path});
  if (const std::string shared = host::find_shared_output(names); !shared.empty())
    return fail(shared, 2);

  // From here on a signal (or a reader of standard output going away) ends the render with its
  // outputs removed.
  auto stopped = [](int signal) {
    std::fprintf(stderr, "opl2render: stopped by %s; no file was written\n",
                 host::signal_name(signal));
    return host::exit_code_of_signal(signal);
  };
  std::vector<std::uint8_t> bytes;
  if (std::string error; !read_input(file, bytes, error))
    return file.signal() != 0 ? stopped(file.signal()) : fail(in_name + ": " + error, 1);
  // Checked whole first: a capture that is too long writes nothing, and the WAV on a pipe needs
  // its length in the header.
  const bool bus = host::is_opl_bus_log(bytes);
  const host::OplCapture check =
      bus ? host::read_opl_bus_log(bytes, {}) : host::read_opl_capture(bytes, {});
  if (!check.error.empty()) return fail(in_name + ": " + check.error, 1);

  host::Outputs outputs;
  host::OutputFile* out = nullptr;
  host::WavWriter wav;
  if (sound) {
    out = &outputs.add();
    if (out_path.empty())
      out->adopt(STDOUT_FILENO, "standard output");
    else if (!out->open(out_path))
      return out->stopped() ? stopped(host::SignalWatch::first()) : fail(out->error(), 1);
    if (!raw && !wav.open(*out, check.end_sample)) return fail(wav.error(), 1);
  }
  host::OplLogWriter log;
  if (!log_path.empty()) {
    host::OutputFile& f = outputs.add();
    if (!f.open(log_path) || !log.open(f))
      return f.stopped() ? stopped(host::SignalWatch::first())
                         : fail(f.ok() ? log.error() : f.error(), 1);
  }
  host::VgmWriter vgm;
  if (!vgm_path.empty()) {
    host::OutputFile& f = outputs.add();
    if (!f.open(vgm_path) || !vgm.open(f))
      return f.stopped() ? stopped(host::SignalWatch::first())
                         : fail(f.ok() ? vgm.error() : f.error(), 1);
  }

  host::OplRenderer renderer([&](const std::int16_t* s, std::size_t n) {
    if (out) raw ? write_raw(*out, s, n) : wav.write(s, n);
    return outputs.ok() && host::SignalWatch::first() == 0;
  });
  if (bus) {
    // The writes again as a register log or VGM keep the sample each was made in.
    std::uint8_t address = 0;
    host::read_opl_bus_log(bytes, [&](const host::OplBusAccess& a) {
      if (renderer.stopped()) return;
      renderer.bus(a);
      if (a.access == pc::OplAccess::kAddress) address = a.value;
      if (a.access != pc::OplAccess::kData) return;
      const std::uint64_t sample = a.clock / pc::Opl2::kClocksPerSample;
      log.write(sample, address, a.value);
      vgm.write(sample, address, a.value);
    });
  } else {
    host::read_opl_capture(bytes, [&](const host::OplWrite& w) {
      if (renderer.stopped()) return;
      renderer.write(w);
      log.write(w.sample, w.reg, w.value);
      vgm.write(w.sample, w.reg, w.value);
    });
  }
  renderer.finish(check.end_sample);

  std::string error = outputs.error();
  if (const int signal = host::SignalWatch::first();
      signal != 0 && (error.empty() || outputs.stopped())) {
    outputs.discard();
    return stopped(signal);
  }
  if (error.empty() && !raw && out && !wav.close()) error = wav.error();
  if (error.empty() && !log_path.empty() && !log.close(check.end_sample)) error = log.error();
  if (error.empty() && !vgm_path.empty() && !vgm.close(check.end_sample)) error = vgm.error();
  if (error.empty()) error = outputs.commit();
  if (!error.empty()) {
    outputs.discard();
    return fail(error, 1);
  }
  for (const std::string& note : check.notes)
    std::fprintf(stderr, "opl2render: %s\n", host::printable(in_name + ": " + note).c_str());
  return 0;
}
