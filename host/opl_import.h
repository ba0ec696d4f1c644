// Captures of the sound chip's register writes, ours and other programs', read into the writes
// the chip takes at their samples: our register log (--opl-log), DOSBox's raw OPL capture (.dro,
// versions 0.1 and 2.0) and VGM (1.51 and later, with YM3812 commands; gzip-compressed as .vgz
// too). A capture is told by its first bytes, not by its name.
//
// Time: the formats count milliseconds (DRO) or 44100 Hz samples (VGM). A write at a moment t
// lands at chip sample ceil(t x 3579545 / 72), the first sample boundary at or after t, computed
// exactly from the whole count since the start (no error builds up). Our own VGM files give each
// write its chip sample back, or the one before it where two chip samples share one 44100 Hz
// sample (the chip makes 49716 a second, the format has room for 44100).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/audio_files.h"

namespace host {

// The longest sound a capture may ask for: 24 hours of chip samples.
inline constexpr std::uint64_t kMaxCaptureSamples = 86400ull * 3579545 / 72;  // 4295454000

enum class OplCaptureFormat { kLog, kDro, kVgm, kBus };

struct OplCapture {
  OplCaptureFormat format = OplCaptureFormat::kLog;
  std::string kind;  // what the file is, for messages: "register log", "DRO 2.0", "VGM 1.51", ...
  // Where the sound ends: the capture's length, or after a fault the sample of the last good
  // write (nothing after it is rendered).
  std::uint64_t end_sample = 0;
  std::uint64_t writes = 0;        // chip writes handed on
  std::string error;               // the fault and its place; empty when the capture is whole
  bool too_long = false;           // the fault is a length past kMaxCaptureSamples
  std::vector<std::string> notes;  // what was left out, a line for each kind
};

using OplWriteSink = std::function<void(const OplWrite&)>;

// Reads a whole capture file (its bytes), handing each write to `write` in order; `write` may be
// empty, to check a capture without rendering it. A gzip-compressed file is read through zlib,
// up to kMaxCaptureBytes, and no further than its first bytes when they rule out a capture.
inline constexpr std::size_t kMaxCaptureBytes = std::size_t{1} << 30;
OplCapture read_opl_capture(const std::vector<std::uint8_t>& bytes, const OplWriteSink& write);

// Whether the first bytes of a file rule out a capture, whatever follows them: no signature
// (gzip, DRO, VGM) and a first line that no register log begins with. Then read_opl_capture
// says of these bytes what it says of the whole file, and a reader may stop reading. Fewer than
// kCaptureSignatureBytes rule out nothing.
inline constexpr std::size_t kCaptureSignatureBytes = 8;
bool opl_capture_ruled_out(const std::uint8_t* first, std::size_t size);

// Our register log alone ("SAMPLE REG VAL" lines, then "END SAMPLE"); errors name the line.
OplCapture read_register_log(const std::uint8_t* text, std::size_t size, const OplWriteSink& write);

// Our bus log (--opl-bus-log, the format of the die's bus traces): "CLOCK a|d|r VAL" lines in
// order of their moments (CLOCK in decimal cycles of the chip's clock from power-on; an address
// or data write, or a status read; VAL two hex digits), then "END SAMPLE"; errors name the line.
// Each access is handed to `access` in order; `access` may be empty. Its writes count in
// `writes` and `end_sample` is the END line's. A bus log is told by its first line.
using OplBusSink = std::function<void(const OplBusAccess&)>;
bool is_opl_bus_log(const std::vector<std::uint8_t>& bytes);
OplCapture read_opl_bus_log(const std::vector<std::uint8_t>& bytes, const OplBusSink& access);

// The chip sample of a moment `ticks` / `ticks_per_second` seconds from the start, as above.
std::uint64_t chip_sample_at(std::uint64_t ticks, std::uint64_t ticks_per_second);

}  // namespace host
