// What the hosts and tools write of the sound chip: a WAV of its samples, a text log of its
// register writes and one of every access to its ports (both of which opl2render reads back),
// and a VGM file for any VGM player.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "pc/host.h"

namespace pc {
struct Opl2;
}

namespace host {

// 16-bit mono PCM at the chip's 49716 Hz, streamed into an output file; the sizes are filled in
// on close. Past the 4 GiB of sound that RIFF's 32-bit sizes hold (about 12 hours), the file is
// made RF64 (EBU Tech 3306), the standard WAV for large files: the same chunks behind a "ds64"
// chunk that holds the 64-bit sizes.
class WavWriter {
 public:
  // The most bytes of sound that a RIFF header holds.
  static constexpr std::uint64_t kRiffLimitBytes = 0xFFFFFFFFull - 36 - 1;
  // A test may give a smaller limit, to make RF64 files of a few bytes.
  explicit WavWriter(std::uint64_t riff_limit_bytes = kRiffLimitBytes);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Starts the WAV in an open file, which must be able to seek back to its header; false (the
  // file failed, error() says why) for a pipe or a terminal.
  bool open(OutputFile& file);
  // The same in a file of the writer's own, which takes its name when close() succeeds.
  bool open(const std::string& path);
  // A WAV whose length is known up front, in a file that need not seek (standard output, a
  // pipe): the header is written at once for expected_samples, and patched on close only if
  // another count was written.
  bool open(OutputFile& file, std::uint64_t expected_samples);
  // The same in an already open stream, which is flushed on close but not closed.
  bool open(std::FILE* stream, const std::string& name, std::uint64_t expected_samples);
  bool write(const std::int16_t* samples, std::size_t count);
  // Fills in the sizes and closes the file, which keeps its temporary name until committed.
  bool close();
  bool is_open() const { return file_ != nullptr; }
  const std::string& error() const;

 private:
  std::vector<std::uint8_t> header(std::uint64_t samples, bool rf64) const;
  std::uint64_t riff_limit_bytes_;
  OutputFile* file_ = nullptr;
  std::unique_ptr<OutputFile> own_;  // the file of a path or of an open stream
  std::uint64_t samples_ = 0, header_samples_ = 0;
  bool header_rf64_ = false;
  std::string error_;
};

// One line per register write, "SAMPLE REG VAL" (SAMPLE in decimal: the samples the chip had
// made when the write was made; REG and VAL two hex digits), and last "END SAMPLE". Rendered
// again, each write reaches the whole chip at its sample, as DRO and VGM files mean it; the
// chip took it a little later, at its slots' moments (the bus log has those).
class OplLogWriter {
 public:
  bool open(OutputFile& file);
  // A file of the writer's own, which takes its name when close() succeeds.
  bool open(const std::string& path);
  void write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
  // Writes the END line and closes the file.
  bool close(std::uint64_t end_sample);
  const std::string& error() const { return error_; }

 private:
  OutputFile* file_ = nullptr;
  std::unique_ptr<OutputFile> own_;
  std::string error_;
};

struct OplWrite {
  std::uint64_t sample;
  std::uint8_t reg, value;
};

// An access to the chip's ports, as the bus made it: its moment in cycles of the chip's clock
// (3.579545 MHz) from power-on, which is the start of the sum of sample 0.
struct OplBusAccess {
  std::uint64_t clock;
  pc::OplAccess access;
  std::uint8_t value;
};

// One line per access to the chip's ports, "CLOCK KIND VAL" (CLOCK in decimal; KIND a for an
// address write, d for a data write, r for a status read; VAL two hex digits, the value
// written or read), and last "END SAMPLE", the samples made. Rendered again, it gives the
// run's samples: the chip takes each write where its slots meet it inside the sample.
class OplBusLogWriter {
 public:
  bool open(OutputFile& file);
  void write(const OplBusAccess& a);
  // Writes the END line and closes the file.
  bool close(std::uint64_t end_sample);
  bool is_open() const { return file_ != nullptr; }

 private:
  OutputFile* file_ = nullptr;
};

struct OplLog {
  std::vector<OplWrite> writes;
  std::uint64_t end_sample = 0;
};

struct OplLogParse {
  OplLog log;         // the writes before the first bad line
  std::string error;  // "line N: ...", empty when the whole log is good
};

OplLogParse read_opl_log(std::istream& in);

// A chip fresh from reset fed with writes as they come, its samples handed to sink in order.
// The writes are handed over ahead, with the sample each lands at, and their samples made a
// batch at a time. A sink that returns false stops the rendering: nothing more is made.
class OplRenderer {
 public:
  using Sink = std::function<bool(const std::int16_t*, std::size_t)>;
  explicit OplRenderer(Sink sink);
  ~OplRenderer();
  void write(const OplWrite& w);          // in order of their samples
  void bus(const OplBusAccess& a);        // in order of their moments
  void finish(std::uint64_t end_sample);  // makes the samples up to end_sample
  bool stopped() const { return stopped_; }

 private:
  void make_until(std::uint64_t sample);
  std::unique_ptr<pc::Opl2> chip_;
  Sink sink_;
  std::uint64_t made_ = 0;
  bool stopped_ = false;
};

// Renders a log through a chip fresh from reset, handing the samples to sink in order, up to
// the log's end sample.
void render_opl_log(const OplLog& log,
                    const std::function<void(const std::int16_t*, std::size_t)>& sink);

// A VGM file (version 1.51, YM3812 at 3579545 Hz): each write as command 5Ah, the time between
// writes as waits in 44100 Hz samples converted from chip samples without drift. Its header is
// filled in on close, so the file must be able to seek back to it.
class VgmWriter {
 public:
  bool open(OutputFile& file);
  // A file of the writer's own, which takes its name when close() succeeds.
  bool open(const std::string& path);
  void write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
  bool close(std::uint64_t end_sample);
  const std::string& error() const { return error_; }

 private:
  void wait_until(std::uint64_t chip_sample);
  void put(std::initializer_list<std::uint8_t> bytes);
  OutputFile* file_ = nullptr;
  std::unique_ptr<OutputFile> own_;
  std::string error_;
  std::uint64_t vgm_samples_ = 0;  // 44100 Hz samples written as waits so far
};

// The sound captures a run asks for (a path left empty is not written), fed from the PC's
// host callbacks and closed together. The files belong to the run's set of outputs, which
// commits or removes them; a write that fails shows in the set's error().
class SoundCaptures {
 public:
  // Opens the files asked for; an error line naming the first that cannot be opened, or empty.
  std::string open(Outputs& outputs, const std::string& wav_path, const std::string& log_path,
                   const std::string& bus_log_path, const std::string& vgm_path);
  bool wants_samples() const { return wav_.is_open(); }
  bool wants_bus() const { return bus_log_.is_open(); }
  void write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
    log_.write(sample, reg, value);
    vgm_.write(sample, reg, value);
  }
  void bus(std::uint64_t clock, pc::OplAccess access, std::uint8_t value) {
    bus_log_.write({clock, access, value});
  }
  void samples(const std::int16_t* samples, std::size_t count) { wav_.write(samples, count); }
  // Completes the files; the first error, or empty.
  std::string close(std::uint64_t end_sample);

 private:
  WavWriter wav_;
  OplLogWriter log_;
  OplBusLogWriter bus_log_;
  VgmWriter vgm_;
  std::vector<OutputFile*> files_;
};

}  // namespace host
