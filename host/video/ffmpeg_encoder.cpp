// The video encoder: the module bbsads_video.so, which the program loads only when a run records
// a video, so that the other runs do not load FFmpeg's libraries (some 150 of them). It works
// through FFmpeg's libraries (libavcodec, libavformat, libswresample) rather
// than the ffmpeg program behind pipes: one process, no second pipe to keep from stalling the
// first, a missing encoder found before the run starts, and the frames handed over as the
// 4:2:0 planes the encoders take, made straight from the indices and the colour table instead
// of 1600x1200 RGB pictures pushed through a pipe 70 times a second.
#include "host/video_writer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "host/dac_level.h"
#include "host/video/text_picture.h"
#include "pc/host.h"

namespace host {
namespace {

constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsHeight = 200;
constexpr int kWidestSource = kTextPictureWidth;
// Pictures in flight between the program's thread, which fills them, and the encoding thread.
constexpr int kPicturesInFlight = 3;

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Studio-range BT.709 (the matrix of HD video, as the file is tagged), in 1/256 steps so that
// four chroma values can be averaged before rounding.
struct Ycc {
  int y;       // 16..235
  int cb, cr;  // 256 x (16..240)
};

Ycc to_ycc(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
  const double y = kr * r + kg * g + kb * b;
  const double cb = (b - y) / (2 * (1 - kb));
  const double cr = (r - y) / (2 * (1 - kr));
  return {static_cast<int>(std::lround(16 + 219 * y)),
          static_cast<int>(std::lround(256 * (128 + 224 * cb))),
          static_cast<int>(std::lround(256 * (128 + 224 * cr)))};
}

}  // namespace

class FfmpegEncoder final : public VideoEncoder {
 public:
  ~FfmpegEncoder() override { close(); }

  // On the program's thread: the pictures are made there and handed, with the samples, to the
  // encoding thread, which owns the encoders, the resampler and the muxer until finish().
  std::string open(const std::string& write_path, const std::string& name,
                   const VideoFormat& format, int width, int height, VideoQuality quality) override;
  void frame(std::uint64_t number, const std::uint8_t* pixels, const std::uint8_t* text,
             const std::uint8_t* dac) override;
  void samples(const std::int16_t* samples, std::size_t count) override;
  std::string finish() override;
  void close() override;  // frees everything; the file is the caller's
  bool failed() const override { return failed_flag.load(); }

 private:
  void stop_encoding_thread(bool drop_waiting);

  bool add_video_stream(const AVCodec* codec, int width, int height, VideoQuality quality);
  bool add_audio_stream(const AVCodec* codec);
  // Nearest-neighbour scaling of a source picture to the video's: the source column of each
  // picture column, the source row of each picture row.
  struct Scaling {
    int width = 0, height = 0;  // the source's
    std::vector<int> x, y;
    void make(int source_width, int source_height, int picture_width, int picture_height);
  };
  void fill_picture(AVFrame* picture, const std::uint8_t* pixels, const Scaling& scaling,
                    const std::uint8_t* dac);
  // On the encoding thread.
  void encode_in_order();
  void resample(const std::int16_t* samples, std::size_t count);
  void encode_audio(bool flush);
  // Sends a frame (nullptr: the end) and writes the packets that come out; false on an error.
  bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
  // Keeps the first error, from either thread, as "cannot write PATH[: what][: FFmpeg's
  // reason]"; false, for the callers that stop on it.
  bool fail(const std::string& what, int code = 0) {
    std::lock_guard lock(error_mutex);
    if (error.empty()) {
      error = "cannot write " + path + (what.empty() ? "" : ": " + what) +
              (code < 0 ? ": " + av_error(code) : std::string());
    }
    failed_flag = true;
    return false;
  }

  std::string path, write_path, error;  // the name in messages, the file written
  AVFormatContext* muxer = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  std::int64_t audio_pts = 0;  // samples at 48000 Hz sent to the encoder
  int audio_frame_samples = 0;

  Scaling graphics, text_screen;           // mode 13h's 320x200; the text screen's 720x400
  std::vector<std::uint8_t> text_picture;  // the text screen drawn, on the program's thread

  // The hand-over: work in the order it came, and the pictures free to fill.
  struct Work {
    AVFrame* picture = nullptr;         // a filled picture, or
    std::vector<std::int16_t> samples;  // sound chip samples
  };
  std::vector<AVFrame*> pictures;  // all of them, for freeing
  std::thread encoder;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Work> work;
  std::vector<AVFrame*> free_pictures;
  bool no_more_work = false;
  std::atomic<bool> failed_flag{false};
  std::mutex error_mutex;
};

std::string FfmpegEncoder::open(const std::string& file, const std::string& name,
                                const VideoFormat& format, int width, int height,
                                VideoQuality quality) {
  path = name;
  write_path = file;
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* video_codec = avcodec_find_encoder_by_name(format.video_encoder);
  const AVCodec* audio_codec = avcodec_find_encoder_by_name(format.audio_encoder);
  if (video_codec == nullptr || audio_codec == nullptr)
    return "cannot write " + path + ": this FFmpeg has no " +
           (video_codec == nullptr ? format.video_encoder : format.audio_encoder) + " encoder";

  int r = avformat_alloc_output_context2(&muxer, nullptr, format.muxer, write_path.c_str());
  if (r < 0) {
    fail("", r);
    return error;
  }
  if (!add_video_stream(video_codec, width, height, quality) || !add_audio_stream(audio_codec))
    return error;
  r = avio_open(&muxer->pb, write_path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    fail("", r);
    return error;
  }
  AVDictionary* options = nullptr;
  // The index at the front, so that a player or a site can start before the whole file is in.
  if (std::strcmp(format.muxer, "mp4") == 0) av_dict_set(&options, "movflags", "+faststart", 0);
  r = avformat_write_header(muxer, &options);
  av_dict_free(&options);
  if (r < 0) {
    fail("", r);
    return error;
  }
  packet = av_packet_alloc();
  if (packet == nullptr) {
    fail("out of memory");
    return error;
  }
  no_more_work = false;
  encoder = std::thread([this] { encode_in_order(); });
  return {};
}

bool FfmpegEncoder::add_video_stream(const AVCodec* codec, int width, int height,
                                     VideoQuality quality) {
  video = avcodec_alloc_context3(codec);
  if (video == nullptr) return fail("", AVERROR(ENOMEM));
  video->width = width;
  video->height = height;
  video->time_base = AVRational{kRefreshRateDenominator, kRefreshRateNumerator};
  video->framerate = AVRational{kRefreshRateNumerator, kRefreshRateDenominator};
  // 4:2:0, what every player and site takes. The 5-pixel-wide blocks of 1600x1200 share a
  // chroma sample with their neighbour at every other edge: colour edges there are softened
  // by half a block, the brightness stays sharp.
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->color_range = AVCOL_RANGE_MPEG;
  video->colorspace = AVCOL_SPC_BT709;
  video->color_primaries = AVCOL_PRI_BT709;
  video->color_trc = AVCOL_TRC_BT709;
  // Shown at 4:3 whatever the size: a picture of another shape gets pixels of another shape.
  av_reduce(&video->sample_aspect_ratio.num, &video->sample_aspect_ratio.den, 4L * height,
            3L * width, 1 << 16);
  video->thread_count = 0;  // as many as the machine has
  video->gop_size = 2 * kRefreshRateNumerator / kRefreshRateDenominator;  // a key frame in 2 s
  if (muxer->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  // Settings for speed first: the loader's full-screen noise changes every refresh and costs
  // bits whatever the settings, so a slower search buys little (x264's veryfast and medium
  // presets make the advert's video no smaller at the same SSIM). H.264: the fastest preset
  // with its arithmetic coding back (a fifth smaller for a few per cent of the time), x264's
  // default quality to record, a little less to post (which makes the advert's 1280x960 video
  // a fifth smaller). VP9: the real-time mode, split into tiles that are encoded in parallel,
  // the same for both.
  const bool post = quality == VideoQuality::post;
  if (std::strcmp(codec->name, "libx264") == 0) {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "x264-params", "cabac=1", 0);
    av_dict_set(&options, "crf", post ? "25" : "23", 0);
  } else if (std::strcmp(codec->name, "libvpx-vp9") == 0) {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    av_dict_set(&options, "tile-columns", "2", 0);
    av_dict_set(&options, "crf", "40", 0);
    av_dict_set(&options, "b", "0", 0);
  }
  const int r = avcodec_open2(video, codec, &options);
  av_dict_free(&options);
  if (r < 0) return fail(codec->name, r);
  video_stream = avformat_new_stream(muxer, nullptr);
  if (video_stream == nullptr) return fail("", AVERROR(ENOMEM));
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = video->framerate;
  video_stream->sample_aspect_ratio = video->sample_aspect_ratio;
  avcodec_parameters_from_context(video_stream->codecpar, video);

  for (int i = 0; i < kPicturesInFlight; ++i) {
    AVFrame* picture = av_frame_alloc();
    if (picture == nullptr) return fail("", AVERROR(ENOMEM));
    pictures.push_back(picture);
    picture->format = video->pix_fmt;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 0) < 0) return fail("", AVERROR(ENOMEM));
  }
  free_pictures = pictures;
  graphics.make(kGraphicsWidth, kGraphicsHeight, width, height);
  text_screen.make(kTextPictureWidth, kTextPictureHeight, width, height);
  text_picture.resize(static_cast<std::size_t>(kTextPictureWidth) * kTextPictureHeight);
  return true;
}

void FfmpegEncoder::Scaling::make(int source_width, int source_height, int picture_width,
                                  int picture_height) {
  width = source_width;
  height = source_height;
  x.resize(picture_width);
  y.resize(picture_height);
  for (int i = 0; i < picture_width; ++i) x[i] = i * source_width / picture_width;
  for (int i = 0; i < picture_height; ++i) y[i] = i * source_height / picture_height;
}

bool FfmpegEncoder::add_audio_stream(const AVCodec* codec) {
  audio = avcodec_alloc_context3(codec);
  sound = av_frame_alloc();
  if (audio == nullptr || sound == nullptr) return fail("", AVERROR(ENOMEM));
  // Floating point where the encoder takes it (AAC, Opus), 16 bits where it does not (FLAC).
  AVSampleFormat sample_format = AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
      sample_format = *f;
      break;
    }
  }
  audio->sample_fmt = sample_format;
  audio->sample_rate = kVideoSampleHz;
  av_channel_layout_default(&audio->ch_layout, 1);
  audio->time_base = AVRational{1, kVideoSampleHz};
  if (std::strcmp(codec->name, "flac") != 0) audio->bit_rate = 128000;
  if (muxer->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(audio, codec, nullptr);
  if (r < 0) return fail(codec->name, r);
  audio_stream = avformat_new_stream(muxer, nullptr);
  if (audio_stream == nullptr) return fail("", AVERROR(ENOMEM));
  audio_stream->time_base = audio->time_base;
  avcodec_parameters_from_context(audio_stream->codecpar, audio);
  audio_frame_samples = audio->frame_size > 0 ? audio->frame_size : 1024;

  // 49716 Hz to 48000 Hz through the SoX resampler at very high quality where this FFmpeg has
  // it, else through its own at a long filter.
  AVChannelLayout mono;
  av_channel_layout_default(&mono, 1);
  for (const bool soxr : {true, false}) {
    swr_free(&resampler);
    r = swr_alloc_set_opts2(&resampler, &mono, sample_format, kVideoSampleHz, &mono,
                            AV_SAMPLE_FMT_S16, pc::kOplSampleHz, 0, nullptr);
    if (r < 0) break;
    if (soxr) {
      av_opt_set(resampler, "resampler", "soxr", 0);
      av_opt_set_int(resampler, "precision", 28, 0);
    } else {
      av_opt_set_int(resampler, "filter_size", 64, 0);
    }
    r = swr_init(resampler);
    if (r >= 0) break;
  }
  if (r < 0) return fail("resampler", r);
  fifo = av_audio_fifo_alloc(sample_format, 1, 4 * audio_frame_samples);
  if (fifo == nullptr) return fail("", AVERROR(ENOMEM));
  return true;
}

void FfmpegEncoder::frame(std::uint64_t number, const std::uint8_t* pixels,
                          const std::uint8_t* text, const std::uint8_t* dac) {
  if (failed_flag || !encoder.joinable()) return;
  AVFrame* picture = nullptr;
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !free_pictures.empty(); });
    picture = free_pictures.back();
    free_pictures.pop_back();
  }
  // A picture the encoder still holds is given a buffer of its own.
  if (const int r = av_frame_make_writable(picture); r < 0) {
    fail("", r);
    std::lock_guard lock(mutex);
    free_pictures.push_back(picture);
    return;
  }
  if (pixels == nullptr && text != nullptr) {
    draw_text_picture(text, text_picture.data());
    fill_picture(picture, text_picture.data(), text_screen, dac);
  } else {
    fill_picture(picture, pixels, graphics, dac);
  }
  picture->pts = static_cast<std::int64_t>(number);
  std::lock_guard lock(mutex);
  work.push_back(Work{picture, {}});
  changed.notify_all();
}

void FfmpegEncoder::samples(const std::int16_t* in, std::size_t count) {
  if (failed_flag || !encoder.joinable()) return;
  std::lock_guard lock(mutex);
  if (work.empty() || work.back().picture != nullptr) work.emplace_back();
  work.back().samples.insert(work.back().samples.end(), in, in + count);
  changed.notify_all();
}

void FfmpegEncoder::encode_in_order() {
  while (true) {
    Work next;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this] { return !work.empty() || no_more_work; });
      if (work.empty()) return;
      next = std::move(work.front());
      work.pop_front();
    }
    if (next.picture != nullptr) {
      if (!failed_flag) encode(video, video_stream, next.picture);
      std::lock_guard lock(mutex);
      free_pictures.push_back(next.picture);
      changed.notify_all();
    } else if (!failed_flag) {
      resample(next.samples.data(), next.samples.size());
    }
  }
}

void FfmpegEncoder::stop_encoding_thread(bool drop_waiting) {
  if (!encoder.joinable()) return;
  {
    std::lock_guard lock(mutex);
    if (drop_waiting) {
      for (const Work& w : work)
        if (w.picture != nullptr) free_pictures.push_back(w.picture);
      work.clear();
    }
    no_more_work = true;
    changed.notify_all();
  }
  encoder.join();
}

void FfmpegEncoder::fill_picture(AVFrame* picture, const std::uint8_t* pixels,
                                 const Scaling& scaling, const std::uint8_t* dac) {
  const int width = picture->width, height = picture->height;
  std::uint8_t luma[256];
  int cb[256], cr[256];
  for (int i = 0; i < 256; ++i) {
    const Ycc c = pixels == nullptr
                      ? Ycc{16, 256 * 128, 256 * 128}
                      : to_ycc(widen_dac_level(dac[3 * i]), widen_dac_level(dac[3 * i + 1]),
                               widen_dac_level(dac[3 * i + 2]));
    luma[i] = static_cast<std::uint8_t>(c.y);
    cb[i] = c.cb;
    cr[i] = c.cr;
  }
  static const std::uint8_t kBlack[kWidestSource] = {};
  const int source_width = scaling.width;
  const std::vector<int>& source_x = scaling.x;
  const std::vector<int>& source_y = scaling.y;
  auto source_row = [&](int y) {
    return pixels == nullptr ? kBlack : pixels + static_cast<std::ptrdiff_t>(source_width) * y;
  };

  // Luma: each source row through the colour table once, widened to the picture's columns
  // once, and copied to the other picture rows it covers.
  std::uint8_t row_y[kWidestSource];
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
    if (y > 0 && source_y[y] == source_y[y - 1]) {
      std::memcpy(out, out - picture->linesize[0], width);
      continue;
    }
    const std::uint8_t* in = source_row(source_y[y]);
    for (int x = 0; x < source_width; ++x) row_y[x] = luma[in[x]];
    for (int x = 0; x < width; ++x) out[x] = row_y[source_x[x]];
  }
  // Chroma: each sample the mean of the 2x2 picture pixels it stands for, from the sums of
  // the two source rows under it, column by column.
  int row_cb[kWidestSource], row_cr[kWidestSource];
  for (int cy = 0; cy < height / 2; ++cy) {
    std::uint8_t* out_cb =
        picture->data[1] + static_cast<std::ptrdiff_t>(cy) * picture->linesize[1];
    std::uint8_t* out_cr =
        picture->data[2] + static_cast<std::ptrdiff_t>(cy) * picture->linesize[2];
    const int y0 = source_y[2 * cy], y1 = source_y[2 * cy + 1];
    if (cy > 0 && y0 == source_y[2 * cy - 2] && y1 == source_y[2 * cy - 1]) {
      std::memcpy(out_cb, out_cb - picture->linesize[1], width / 2);
      std::memcpy(out_cr, out_cr - picture->linesize[2], width / 2);
      continue;
    }
    const std::uint8_t* a = source_row(y0);
    const std::uint8_t* b = source_row(y1);
    for (int x = 0; x < source_width; ++x) {
      row_cb[x] = cb[a[x]] + cb[b[x]];
      row_cr[x] = cr[a[x]] + cr[b[x]];
    }
    for (int cx = 0; cx < width / 2; ++cx) {
      const int x0 = source_x[2 * cx], x1 = source_x[2 * cx + 1];
      out_cb[cx] = static_cast<std::uint8_t>((row_cb[x0] + row_cb[x1] + 512) / 1024);
      out_cr[cx] = static_cast<std::uint8_t>((row_cr[x0] + row_cr[x1] + 512) / 1024);
    }
  }
}

void FfmpegEncoder::resample(const std::int16_t* in, std::size_t count) {
  while (count > 0) {
    const int n = static_cast<int>(std::min<std::size_t>(count, 4096));
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(in)};
    std::uint8_t* out[1] = {nullptr};
    const int room = swr_get_out_samples(resampler, n);
    if (av_samples_alloc(out, nullptr, 1, room, audio->sample_fmt, 0) < 0) {
      fail("", AVERROR(ENOMEM));
      return;
    }
    const int made = swr_convert(resampler, out, room, planes, n);
    if (made > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), made);
    av_freep(&out[0]);
    if (made < 0) {
      fail("resampler", made);
      return;
    }
    in += n;
    count -= static_cast<std::size_t>(n);
    encode_audio(false);
  }
}

void FfmpegEncoder::encode_audio(bool flush) {
  while (!failed_flag && (av_audio_fifo_size(fifo) >= audio_frame_samples ||
                          (flush && av_audio_fifo_size(fifo) > 0))) {
    const int n = std::min(audio_frame_samples, av_audio_fifo_size(fifo));
    av_frame_unref(sound);
    sound->nb_samples = n;
    sound->format = audio->sample_fmt;
    sound->sample_rate = audio->sample_rate;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    int r = av_frame_get_buffer(sound, 0);
    if (r < 0) {
      fail("", r);
      return;
    }
    av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), n);
    sound->pts = audio_pts;
    audio_pts += n;
    if (!encode(audio, audio_stream, sound)) return;
  }
}

bool FfmpegEncoder::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  int r = avcodec_send_frame(codec, frame);
  if (r < 0) return fail(codec->codec->name, r);
  while (true) {
    r = avcodec_receive_packet(codec, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return fail(codec->codec->name, r);
    // Every refresh lasts one refresh, the last one too.
    if (codec == video && packet->duration == 0) packet->duration = 1;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    r = av_interleaved_write_frame(muxer, packet);
    if (r < 0) return fail("", r);
  }
}

std::string FfmpegEncoder::finish() {
  if (muxer == nullptr) return error;
  stop_encoding_thread(false);
  if (error.empty()) {
    // The resampler's last samples, then the encoders' last packets.
    std::uint8_t* out[1] = {nullptr};
    const int room = swr_get_out_samples(resampler, 0);
    if (room > 0 && av_samples_alloc(out, nullptr, 1, room, audio->sample_fmt, 0) >= 0) {
      const int made = swr_convert(resampler, out, room, nullptr, 0);
      if (made > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), made);
      av_freep(&out[0]);
    }
    encode_audio(true);
    if (error.empty()) encode(audio, audio_stream, nullptr);
    if (error.empty()) encode(video, video_stream, nullptr);
  }
  if (error.empty()) {
    const int r = av_write_trailer(muxer);
    if (r < 0) fail("", r);
  }
  if (muxer->pb != nullptr) {
    const int r = avio_closep(&muxer->pb);
    if (r < 0) fail("", r);
  }
  close();
  return error;
}

void FfmpegEncoder::close() {
  stop_encoding_thread(true);
  if (muxer != nullptr) {
    if (muxer->pb != nullptr) avio_closep(&muxer->pb);
    avformat_free_context(muxer);
    muxer = nullptr;
  }
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  for (AVFrame*& picture : pictures) av_frame_free(&picture);
  pictures.clear();
  free_pictures.clear();
  av_frame_free(&sound);
  av_packet_free(&packet);
  swr_free(&resampler);
  if (fifo != nullptr) av_audio_fifo_free(fifo);
  fifo = nullptr;
}

}  // namespace host

// The module's entry point, found by name.
extern "C" __attribute__((visibility("default"))) host::VideoEncoder* bbsads_video_encoder_new() {
  return new host::FfmpegEncoder;
}
