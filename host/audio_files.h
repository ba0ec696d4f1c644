// What the hosts and tools write of the sound chip: a WAV of its samples, a text log of its
// register writes (which opl2render reads back), and a VGM file for any VGM player.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace pc {
struct Opl2;
}

namespace host {

// 16-bit mono PCM at the chip's 49716 Hz, streamed; the sizes are filled in on close.
class WavWriter {
 public:
  ~WavWriter();
  bool open(const std::string& path);  // false: error() says why
  // An already open stream that may not seek (standard output, a pipe): the header is written
  // at once for expected_samples, and patched on close only if another count was written. The
  // stream is flushed on close but not closed.
  bool open(std::FILE* stream, const std::string& name, std::uint64_t expected_samples);
  void write(const std::int16_t* samples, std::size_t count);
  bool close();
  bool is_open() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = true;
  std::uint64_t samples_ = 0, header_samples_ = 0;
  std::string path_, error_;
};

// One line per register write, "SAMPLE REG VAL" (SAMPLE in decimal: the samples the chip had
// made when the write landed; REG and VAL two hex digits), and last "END SAMPLE".
class OplLogWriter {
 public:
  ~OplLogWriter();
  bool open(const std::string& path);
  void write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
  bool close(std::uint64_t end_sample);
  const std::string& error() const { return error_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_, error_;
};

struct OplWrite {
  std::uint64_t sample;
  std::uint8_t reg, value;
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
// batch at a time.
class OplRenderer {
 public:
  using Sink = std::function<void(const std::int16_t*, std::size_t)>;
  explicit OplRenderer(Sink sink);
  ~OplRenderer();
  void write(const OplWrite& w);          // in order of their samples
  void finish(std::uint64_t end_sample);  // makes the samples up to end_sample

 private:
  void make_until(std::uint64_t sample);
  std::unique_ptr<pc::Opl2> chip_;
  Sink sink_;
  std::uint64_t made_ = 0;
};

// Renders a log through a chip fresh from reset, handing the samples to sink in order, up to
// the log's end sample.
void render_opl_log(const OplLog& log,
                    const std::function<void(const std::int16_t*, std::size_t)>& sink);

// A VGM file (version 1.51, YM3812 at 3579545 Hz): each write as command 5Ah, the time between
// writes as waits in 44100 Hz samples converted from chip samples without drift.
class VgmWriter {
 public:
  ~VgmWriter();
  bool open(const std::string& path);
  void write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
  bool close(std::uint64_t end_sample);
  const std::string& error() const { return error_; }

 private:
  void wait_until(std::uint64_t chip_sample);
  std::FILE* file_ = nullptr;
  std::uint64_t vgm_samples_ = 0;  // 44100 Hz samples written as waits so far
  std::string path_, error_;
};

// The sound captures a run asks for (a path left empty is not written), fed from the PC's
// host callbacks and closed together.
class SoundCaptures {
 public:
  // An error text names the first file that cannot be written; empty when all are open.
  std::string open(const std::string& wav_path, const std::string& log_path,
                   const std::string& vgm_path);
  bool wants_samples() const { return wav_.is_open(); }
  void write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
    log_.write(sample, reg, value);
    vgm_.write(sample, reg, value);
  }
  void samples(const std::int16_t* samples, std::size_t count) { wav_.write(samples, count); }
  std::string close(std::uint64_t end_sample);

 private:
  WavWriter wav_;
  OplLogWriter log_;
  VgmWriter vgm_;
};

}  // namespace host
