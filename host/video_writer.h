// A run recorded as one video file: every display refresh a frame, at the display's own rate,
// with the sound chip's output, encoded by FFmpeg's libraries in the same process. The encoder
// is a module of its own beside the program (bbsads_video.so), loaded when a video is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/output_file.h"
#include "pc/host.h"

namespace host {

// The encoders and the muxer of one kind of file, chosen by its extension.
struct VideoFormat {
  const char* muxer;          // FFmpeg's name of the container
  const char* video_encoder;  // FFmpeg's name of the encoder
  const char* audio_encoder;
};

// .mp4 (H.264 and AAC), .mkv (H.264 and FLAC) or .webm (VP9 and Opus), by the path's extension
// in any case; nullptr for any other.
const VideoFormat* video_format_for(const std::string& path);

// What a video is made for: `record`, a program's --video, keeps the run close to as it was;
// `post`, the advert's, spends fewer bits on the loader's noise, for a file that a site takes
// (docs/advert.md has the figures).
enum class VideoQuality { record, post };

// The frame rate of the display, 25175000 dots a second over 800 x 449 dots a refresh, reduced.
inline constexpr int kRefreshRateNumerator = 125875;
inline constexpr int kRefreshRateDenominator = 1796;

inline constexpr int kVideoSampleHz = 48000;

// What the encoder module does, behind one entry point (kVideoEncoderEntry, returning a new
// encoder). The calls are those of VideoWriter below.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // Writes the file at write_path (made beforehand); errors name `name`.
  virtual std::string open(const std::string& write_path, const std::string& name,
                           const VideoFormat& format, int width, int height,
                           VideoQuality quality) = 0;
  // A picture at `number` refreshes into the video: pixels holds 320x200 indices into dac, or
  // text the 4000 bytes of a text screen, drawn as the VGA shows it; neither is black.
  virtual void frame(std::uint64_t number, const std::uint8_t* pixels, const std::uint8_t* text,
                     const std::uint8_t* dac) = 0;
  virtual void samples(const std::int16_t* samples, std::size_t count) = 0;
  virtual std::string finish() = 0;
  virtual void close() = 0;
  // Whether writing has failed (a full disk): finish() then gives the error. From any thread.
  virtual bool failed() const = 0;
};
inline constexpr const char* kVideoEncoderEntry = "bbsads_video_encoder_new";
inline constexpr const char* kVideoModuleFile = "bbsads_video.so";

// The video goes into an output file of the run (under its temporary name, which takes the
// asked name when the run commits its outputs), written by FFmpeg's own file layer.
class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Picture width x height (both even), the 320x200 indices of mode 13h or the 720x400 dots
  // of the text screen scaled to it by nearest neighbour and marked to be shown at 4:3, into
  // an open file that can seek. Returns an error text of one line, empty when open; a build or
  // an installation without the encoder module says so.
  std::string open(OutputFile& file, const VideoFormat& format, int width, int height,
                   VideoQuality quality = VideoQuality::record);

  // One refresh of the run: its picture in mode 13h, its text screen in a text mode (from the
  // frame's DAC, 768 6-bit levels). Its number counts refreshes from the start of the run's
  // emulated time and gives its place in the video, after the runs held before it.
  void frame(const pc::Frame& frame);
  // Sound chip samples at 49716 Hz, in order from the start of the run's emulated time.
  void samples(const std::int16_t* samples, std::size_t count);
  // Ends a run of several in one video: `last`, the screen the run left, is shown from the
  // run's last refresh until `seconds` after its sound ends, over silence; the next run's
  // refreshes and sound then follow on, on the same clock.
  void hold(const pc::Frame& last, double seconds);

  // Flushes the encoders and completes the file; an error text, or empty.
  std::string finish();
  // Stops the encoders; the file is left to the caller to remove.
  void abandon();
  // Whether writing has failed, noticed as it happens; finish() gives the error.
  bool failed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint64_t run_start_ = 0;     // the refresh in the video of the run's refresh 0
  std::uint64_t next_refresh_ = 0;  // the refresh after the last one in the video
  std::uint64_t samples_made_ = 0;  // samples in the video: every run's and the holds' silence
};

}  // namespace host
