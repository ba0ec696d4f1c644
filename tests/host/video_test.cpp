// --video end to end: the files are read back with FFmpeg's own programs (ffprobe, ffmpeg).
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/dac_level.h"
#include "host/video_writer.h"
#ifdef WITH_VIDEO_CAPTURE
#include "host/video/text_picture.h"
#endif
#include "pc/bios_palettes.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using test::slurp;

constexpr double kRefreshHz = 25175000.0 / 359200.0;

using Result = test::ShellResult;
using test::shell;

Result program(const std::string& args) {
  return shell(std::string(TEST_BINARY_DIR) + "/bin/" + args);
}

std::string q(const std::string& s) { return "'" + s + "'"; }

class Video : public test::InFreshDir<> {};

// The advert's --video-size is checked as the programs' is, before anything is made.
TEST_F(Video, AdvertRefusesABadVideoSizeWithExitCode2) {
  const std::string advert = std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml";
  const std::string video = q(path("v.mp4"));
  const struct {
    std::string args, message;
  } cases[] = {
      {"--video " + video + " --video-size 321x240", "--video-size: needs WIDTHxHEIGHT"},
      {"--video " + video + " --video-size 320x", "--video-size: needs WIDTHxHEIGHT"},
      {"--video " + video + " --video-size 0x0", "--video-size: needs WIDTHxHEIGHT"},
      {"--video " + video + " --video-size 8000x240", "--video-size: needs WIDTHxHEIGHT"},
      {"--video " + video + " --video-size big", "--video-size: needs WIDTHxHEIGHT"},
      {"--video " + video + " --video-size", "--video-size: needs WxH"},
      {"--dos " + q(path("dos")) + " --video-size 320x240", "--video-size: needs --video"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = program("advert " + q(advert) + " " + c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.output.rfind("advert: " + c.message, 0), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
  EXPECT_TRUE(files().empty());
}

#ifdef WITH_VIDEO_CAPTURE

bool have_ffmpeg_programs() {
  return shell("ffprobe -version").code == 0 && shell("ffmpeg -version").code == 0;
}

// "key=value" lines of ffprobe for one stream ("v:0", "a:0") or the format (empty).
std::map<std::string, std::string> probe(const std::string& file, const std::string& stream) {
  const std::string what = stream.empty()
                               ? "-show_entries format=duration"
                               : "-select_streams " + stream +
                                     " -count_packets -show_entries stream=codec_name,width,"
                                     "height,display_aspect_ratio,r_frame_rate,sample_rate,"
                                     "channels,nb_read_packets";
  const Result r = shell("ffprobe -v error " + what + " -of default=nw=1 " + q(file));
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < r.output.size()) {
    const std::size_t end = r.output.find('\n', at);
    const std::string line = r.output.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return fields;
}

double rational(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::atof(text.c_str());
  return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

struct Rgb24 {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* at(int x, int y) const { return &bytes[3 * (std::size_t(y) * width + x)]; }
};

Rgb24 read_png(const std::string& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgb24 out;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

// The first picture of the video that starts at or after a time on the video's own clock,
// decoded as studio-range BT.709, as it is tagged.
Rgb24 decode_frame(const std::string& file, double seconds, int width, int height,
                   const std::string& raw) {
  char ss[32];
  std::snprintf(ss, sizeof ss, "%.6f", seconds);
  shell("ffmpeg -v error -y -copyts -i " + q(file) + " -ss " + ss +
        " -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv:out_range=pc,format=rgb24 "
        "-f rawvideo " +
        q(raw));
  Rgb24 out{width, height, {}};
  const std::string bytes = slurp(raw);
  if (bytes.size() != 3u * width * height) return {};
  out.bytes.assign(bytes.begin(), bytes.end());
  return out;
}

// The time of the video's first picture: a container may start it a little late, after the
// audio encoder's priming samples, with the sound moved along with it.
double first_picture_seconds(const std::string& file) {
  const Result r = shell(
      "ffprobe -v error -select_streams v:0 -read_intervals %+#1 "
      "-show_entries packet=pts_time -of default=nw=1:nk=1 " +
      q(file));
  return std::atof(r.output.c_str());
}

// Mean absolute difference per channel between a video picture and a frame (320x200, or a text
// screen's 720x400) scaled to it by nearest neighbour.
double mean_error(const Rgb24& picture, const Rgb24& frame) {
  double sum = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* a = picture.at(x, y);
      const std::uint8_t* b =
          frame.at(x * frame.width / picture.width, y * frame.height / picture.height);
      for (int c = 0; c < 3; ++c) sum += std::abs(a[c] - b[c]);
    }
  }
  return sum / (3.0 * picture.width * picture.height);
}

#ifdef WITH_VIDEO_CAPTURE
// A text screen (4000 bytes of --text-raw) as the video draws it, in the text mode's own colours.
Rgb24 text_picture(const std::string& screen) {
  std::vector<std::uint8_t> dots(host::kTextPictureWidth * host::kTextPictureHeight);
  if (screen.size() != 4000) return {};
  host::draw_text_picture(reinterpret_cast<const std::uint8_t*>(screen.data()), dots.data());
  const auto dac = pc::detail::make_text_palette();
  Rgb24 out{host::kTextPictureWidth, host::kTextPictureHeight, {}};
  for (std::uint8_t d : dots)
    for (int c = 0; c < 3; ++c) out.bytes.push_back(host::widen_dac_level(dac[3 * d + c]));
  return out;
}
#endif

// The length of a run in seconds, from its register log's end.
double log_seconds(const std::string& log) {
  const std::size_t end = log.rfind("END ");
  return end == std::string::npos ? -1 : std::atof(log.c_str() + end + 4) / 49716.0;
}

// The loader's figure is a colour on grey (the board's red, or an advert's own): a pixel is
// the figure's where one level stands well above another, above the text line at the bottom.
// Where the figure is (the centre of its pixels) and how many pixels it covers, in the
// picture's coordinates (a 320x200 frame is scaled to the picture's size).
struct Figure {
  double x = 0, y = 0;
  double pixels = 0;
};

bool is_figure(const std::uint8_t* p) {
  return std::max({p[0], p[1], p[2]}) > std::min({p[0], p[1], p[2]}) + 40;
}

Figure find_figure(const Rgb24& image, int width, int height) {
  Figure f;
  for (int y = 0; y < height * 180 / 200; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = image.at(x * image.width / width, y * image.height / height);
      if (!is_figure(p)) continue;
      f.x += x;
      f.y += y;
      ++f.pixels;
    }
  }
  if (f.pixels > 0) f.x /= f.pixels, f.y /= f.pixels;
  return f;
}

// How much of the figure two pictures share: of the pixels that are the figure's in either
// (as find_figure tells them, a 320x200 frame scaled to the picture), the share that are the
// figure's in both.
double figure_overlap(const Rgb24& picture, const Rgb24& frame) {
  double both = 0, either = 0;
  for (int y = 0; y < picture.height * 180 / 200; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const bool a = is_figure(picture.at(x, y));
      const bool b =
          is_figure(frame.at(x * frame.width / picture.width, y * frame.height / picture.height));
      both += a && b;
      either += a || b;
    }
  }
  return either == 0 ? 0 : both / either;
}

// The RMS level of 16-bit mono samples.
double rms(const std::string& bytes, std::size_t skip_bytes = 0) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t at = skip_bytes; at + 1 < bytes.size(); at += 2, ++n) {
    const auto s = static_cast<std::int16_t>(test::le16(bytes, at));
    sum += double(s) * s;
  }
  return n == 0 ? 0 : std::sqrt(sum / n);
}

// The time of the first sample of 16-bit mono samples that is well above silence.
double onset_seconds(const std::string& bytes, std::size_t skip_bytes, int rate_hz) {
  for (std::size_t at = skip_bytes; at + 1 < bytes.size(); at += 2) {
    if (std::abs(static_cast<std::int16_t>(test::le16(bytes, at))) > 2000)
      return double(at - skip_bytes) / 2 / rate_hz;
  }
  return -1;
}

struct Kind {
  const char* file;
  const char* size_option;
  const char* video_codec;
  const char* audio_codec;
  int width, height;
  bool exact_rate;  // Matroska keeps times in whole milliseconds
};

// Each kind of file; the smaller pictures are one that is not 4:3 (shown at 4:3 by the shape of
// its pixels) and one that is not a whole multiple of 320x200.
const Kind kKinds[] = {
    {"run.mp4", "", "h264", "aac", 1600, 1200, true},
    {"run.mkv", "--video-size 640x400", "h264", "flac", 640, 400, false},
    {"run.webm", "--video-size 800x600", "vp9", "opus", 800, 600, false},
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.file; }

class VideoKinds : public Video, public ::testing::WithParamInterface<Kind> {};

TEST_P(VideoKinds, HoldEveryRefreshAndTheSoundOfTheRun) {
  if (!have_ffmpeg_programs()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const double max_error = 8;  // the mean error per channel, 0-255, that the codecs may add
  const Kind& c = GetParam();
  const std::string video = path(c.file);
  const std::string stem = "f";
  const Result run =
      program("loader --headless --quiet --key-at 1.5 --video " + q(video) + " " + c.size_option +
              " --png " + q(path(stem + "%d.png")) + " --png-at 1.0,1.3 --wav " +
              q(path(stem + ".wav")) + " --opl-log " + q(path(stem + ".log")));
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output, "");  // no progress line off a terminal, nothing from the libraries

  // The run's length: the samples the chip made to its end, at 49716 Hz.
  const std::string log = slurp(path(stem + ".log"));
  const std::size_t end = log.rfind("END ");
  ASSERT_NE(end, std::string::npos);
  const double run_seconds = std::atof(log.c_str() + end + 4) / 49716.0;

  auto v = probe(video, "v:0");
  EXPECT_EQ(v["codec_name"], c.video_codec);
  EXPECT_EQ(v["width"], std::to_string(c.width));
  EXPECT_EQ(v["height"], std::to_string(c.height));
  EXPECT_EQ(v["display_aspect_ratio"], "4:3");
  if (c.exact_rate) {
    EXPECT_EQ(v["r_frame_rate"], "125875/1796");
  } else {
    EXPECT_NEAR(rational(v["r_frame_rate"]), kRefreshHz, 0.001) << v["r_frame_rate"];
  }
  const double frames = std::atof(v["nb_read_packets"].c_str());
  EXPECT_NEAR(frames / kRefreshHz, run_seconds, 1 / kRefreshHz);
  EXPECT_NEAR(std::atof(probe(video, "")["duration"].c_str()), run_seconds, 1 / kRefreshHz);
  auto a = probe(video, "a:0");
  EXPECT_EQ(a["codec_name"], c.audio_codec);
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], "1");

  // The pictures at two times: the refresh our PNG holds, and the figure where it is in it.
  std::vector<std::pair<int, Rgb24>> pngs;
  for (const std::string& name : files()) {
    if (name.rfind(stem, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png")
      pngs.emplace_back(std::atoi(name.c_str() + stem.size()), read_png(path(name)));
  }
  std::sort(pngs.begin(), pngs.end(), [](auto& l, auto& r) { return l.first < r.first; });
  ASSERT_EQ(pngs.size(), 2u);
  std::vector<Rgb24> pictures;
  const double start = first_picture_seconds(video);
  EXPECT_LT(start, 0.5 / kRefreshHz);
  for (const auto& [number, png] : pngs) {
    SCOPED_TRACE("refresh " + std::to_string(number));
    ASSERT_EQ(png.width, 320);
    pictures.push_back(decode_frame(video, start + (number - 0.5) / kRefreshHz, c.width, c.height,
                                    path("frame.rgb")));
    ASSERT_EQ(pictures.back().width, c.width);
    EXPECT_LT(mean_error(pictures.back(), png), max_error);
    const Figure want = find_figure(png, c.width, c.height);
    const Figure got = find_figure(pictures.back(), c.width, c.height);
    ASSERT_GT(want.pixels, 0.005 * c.width * c.height);
    EXPECT_NEAR(got.x, want.x, 0.015 * c.width);
    EXPECT_NEAR(got.y, want.y, 0.015 * c.height);
    EXPECT_NEAR(got.pixels / want.pixels, 1.0, 0.1);
  }
  // A picture of another time is far from the frame: the comparison tells refreshes apart.
  EXPECT_GT(mean_error(pictures[0], pngs[1].second), 2 * max_error);

  // The sound: the chip's output resampled, as loud as in our WAV (AAC and Opus lose a little).
  ASSERT_EQ(shell("ffmpeg -v error -y -i " + q(video) + " -f s16le -ac 1 " + q(path("a.raw"))).code,
            0);
  const std::string decoded = slurp(path("a.raw"));
  EXPECT_NEAR(decoded.size() / 2 / 48000.0, run_seconds, 1 / kRefreshHz);
  const double wav_level = rms(slurp(path(stem + ".wav")), 44);
  ASSERT_GT(wav_level, 100);
  EXPECT_NEAR(rms(decoded) / wav_level, 1.0, 0.05);
  // The other captures are what they are without a video.
  ASSERT_EQ(program("loader --headless --key-at 1.5 --wav " + q(path("alone.wav"))).code, 0);
  EXPECT_TRUE(slurp(path("alone.wav")) == slurp(path(stem + ".wav")));
  // And in step with the pictures: the music starts when it starts in our WAV.
  const double wav_onset = onset_seconds(slurp(path(stem + ".wav")), 44, 49716);
  ASSERT_GT(wav_onset, 0);
  EXPECT_NEAR(onset_seconds(decoded, 0, 48000), wav_onset, 1 / kRefreshHz);
  // No temporary file is left beside the video.
  for (const std::string& name : files())
    EXPECT_NE(name.rfind(std::string(c.file) + ".", 0), 0u) << name;
}

INSTANTIATE_TEST_SUITE_P(Files, VideoKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.file).substr(4); });

// The test's board with a message of nine characters, so that the scroller's run is short.
class AdvertVideo : public Video {
 protected:
  std::string short_advert() {
    std::string text = slurp(std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml");
    const std::size_t message = text.find("message = ");
    text.replace(message, text.find('\n', message) - message, "message = \"CALL NOW \"");
    const std::string advert = path("short.advert.toml");
    std::FILE* f = std::fopen(advert.c_str(), "w");
    if (f != nullptr) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    return advert;
  }
};

// `loader --video` and `scroller --video` show the text screen while the run is in text mode:
// the scroller's closing lines, as they stand through its last fade-in, to the video's end.
TEST_F(Video, AHostsVideoShowsTheTextScreenAtTheEnd) {
  if (!have_ffmpeg_programs()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const std::string video = path("run.mp4");
  const Result run =
      program("scroller --headless --quiet --key-at 0.5 --video-size 640x480 --video " + q(video) +
              " --text-raw " + q(path("t.raw")));
  ASSERT_EQ(run.code, 0) << run.output;
  const Rgb24 want = text_picture(slurp(path("t.raw")));
  ASSERT_EQ(want.width, 720);
  const double duration = std::atof(probe(video, "")["duration"].c_str());
  for (const double before_end : {0.1, 0.5}) {
    SCOPED_TRACE(before_end);
    const Rgb24 got = decode_frame(video, duration - before_end, 640, 480, path("f.rgb"));
    ASSERT_EQ(got.width, 640);
    EXPECT_LT(mean_error(got, want), 8);
    EXPECT_GT(mean_error(got, Rgb24{1, 1, {0, 0, 0}}), 2);  // not black
  }
}

// `advert FILE --video`: the whole advert in one video, at 1280x960 by default. The loader with
// the advert's content to its key, its banner held 3 s, the scroller to its key (once the whole
// message is in), its closing lines held 3 s; the sound on the same clock, silent after the
// loader.
TEST_F(AdvertVideo, RecordsTheWholeAdvertWithTheTextScreensHeld) {
  if (!have_ffmpeg_programs()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const std::string advert = short_advert();
  const std::string video = path("advert.mp4");
  const Result made = program("advert " + q(advert) + " --video " + q(video) + " --key-at 1.5");
  ASSERT_EQ(made.code, 0) << made.output;
  EXPECT_EQ(made.output, "");  // the closing texts are the video's

  // The two runs, as the programs make them alone: their lengths, text screens and frames.
  constexpr double kRefresh = 1 / kRefreshHz;
  const double scroller_key = 320 * 0.004 + 16 * 9 / 3.0 / kRefreshHz;
  ASSERT_EQ(program("loader --headless --quiet --advert " + q(advert) + " --key-at 1.5 --png " +
                    q(path("l%d.png")) + " --png-at 1.0 --opl-log " + q(path("l.log")) +
                    " --text-raw " + q(path("l.raw")) + " --wav " + q(path("l.wav")))
                .code,
            0);
  char key[32];
  std::snprintf(key, sizeof key, "%.6f", scroller_key);
  ASSERT_EQ(program("scroller --headless --quiet --advert " + q(advert) + " --key-at " + key +
                    " --png " + q(path("s%d.png")) + " --png-at 1.0," + key + " --opl-log " +
                    q(path("s.log")) + " --text-raw " + q(path("s.raw")))
                .code,
            0);
  const double loader_seconds = log_seconds(slurp(path("l.log")));
  const double scroller_seconds = log_seconds(slurp(path("s.log")));
  ASSERT_GT(loader_seconds, 1.5);
  ASSERT_GT(scroller_seconds, scroller_key);

  const double length = loader_seconds + 3 + scroller_seconds + 3;
  auto v = probe(video, "v:0");
  EXPECT_EQ(v["width"], "1280");  // the advert's default
  EXPECT_EQ(v["height"], "960");
  EXPECT_EQ(v["display_aspect_ratio"], "4:3");
  EXPECT_NEAR(std::atof(v["nb_read_packets"].c_str()) * kRefresh, length, kRefresh);
  EXPECT_NEAR(std::atof(probe(video, "")["duration"].c_str()), length, kRefresh);

  auto png = [&](const std::string& stem) {
    for (const std::string& name : files())
      if (name.rfind(stem, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png")
        return std::pair{std::atoi(name.c_str() + stem.size()), read_png(path(name))};
    return std::pair{-1, Rgb24{}};
  };
  const double start = first_picture_seconds(video);
  auto at = [&](double seconds) {
    return decode_frame(video, start + seconds, 1280, 960, path("frame.rgb"));
  };
  // The loader, with the advert's four letters where they are.
  const auto [loader_number, loader_png] = png("l");
  ASSERT_GT(loader_number, 0);
  const Rgb24 loader_picture = at((loader_number - 0.5) * kRefresh);
  ASSERT_EQ(loader_picture.width, 1280);
  EXPECT_LT(mean_error(loader_picture, loader_png), 8);
  EXPECT_GT(figure_overlap(loader_picture, loader_png), 0.7);
  // Its banner from the end of its run for 3 s: the text screen it left.
  const Rgb24 banner = text_picture(slurp(path("l.raw")));
  const Rgb24 closing = text_picture(slurp(path("s.raw")));
  for (const double t : {0.05, 1.5, 2.95}) {
    SCOPED_TRACE("banner +" + std::to_string(t));
    const Rgb24 picture = at(loader_seconds + t);
    EXPECT_LT(mean_error(picture, banner), 8);
    EXPECT_LT(mean_error(picture, banner), mean_error(picture, closing) / 2);
  }
  // Then the scroller, from its start: its sweep at 1 s, its message at its key.
  const double scroller_start = loader_seconds + 3;
  std::vector<std::pair<int, Rgb24>> scroller_pngs;
  for (const std::string& name : files())
    if (name[0] == 's' && name.size() > 4 && name.substr(name.size() - 4) == ".png")
      scroller_pngs.emplace_back(std::atoi(name.c_str() + 1), read_png(path(name)));
  ASSERT_EQ(scroller_pngs.size(), 2u);
  for (const auto& [number, frame] : scroller_pngs) {
    SCOPED_TRACE("scroller refresh " + std::to_string(number));
    const Rgb24 picture = at(scroller_start + (number - 0.5) * kRefresh);
    EXPECT_LT(mean_error(picture, frame), 8);
    EXPECT_GT(mean_error(picture, Rgb24{1, 1, {0, 0, 0}}), 2);
  }
  EXPECT_GT(mean_error(at(scroller_start + (scroller_pngs[0].first - 0.5) * kRefresh),
                       scroller_pngs[1].second),
            4);  // the two scroller frames are told apart
  // Its closing lines to the end.
  for (const double before_end : {2.9, 1.5, 0.05}) {
    SCOPED_TRACE("closing lines, " + std::to_string(before_end) + " s before the end");
    const Rgb24 picture = at(length - before_end);
    EXPECT_LT(mean_error(picture, closing), 8);
    EXPECT_LT(mean_error(picture, closing), mean_error(picture, banner) / 2);
  }

  // The sound: the loader's, as loud as alone, then silence to the end.
  ASSERT_EQ(shell("ffmpeg -v error -y -i " + q(video) + " -f s16le -ac 1 " + q(path("a.raw"))).code,
            0);
  const std::string decoded = slurp(path("a.raw"));
  EXPECT_NEAR(decoded.size() / 2 / 48000.0, length, kRefresh);
  const std::size_t loader_bytes = 2 * static_cast<std::size_t>(loader_seconds * 48000);
  const double level = rms(slurp(path("l.wav")), 44);
  ASSERT_GT(level, 100);
  EXPECT_NEAR(rms(decoded.substr(0, loader_bytes)) / level, 1.0, 0.05);
  EXPECT_LT(rms(decoded.substr(loader_bytes + 2 * 4800)), 1);  // from 0.1 s after the loader
}

// Another size, of another shape too, is shown at 4:3.
TEST_F(AdvertVideo, TakesAnotherSize) {
  if (!have_ffmpeg_programs()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const std::string video = path("small.mkv");
  const Result made = program("advert " + q(short_advert()) + " --video " + q(video) +
                              " --video-size 320x200 --key-at 0.2");
  ASSERT_EQ(made.code, 0) << made.output;
  auto v = probe(video, "v:0");
  EXPECT_EQ(v["width"], "320");
  EXPECT_EQ(v["height"], "200");
  EXPECT_EQ(v["display_aspect_ratio"], "4:3");
}

// Without --key-at the loader's run is to the key at 30 s, as its progress line on a terminal
// says; a signal ends it with the shell's code and leaves no file, not even the DOS programs
// asked for beside the video (they are committed with it).
TEST_F(Video, AdvertRecordsToTheKeyAt30SecondsAndASignalLeavesNoFile) {
  const std::string binary = std::string(TEST_BINARY_DIR) + "/bin/advert";
  const std::string advert = std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml";
  const std::string video = path("advert.mp4");
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(binary.c_str(), binary.c_str(), advert.c_str(), "--video", video.c_str(), "--dos",
          dir_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string first = "\radvert: " + video + ": loader, 0.0 s of 30.0 s to the key\033[K";
  std::string shown;
  char buf[4096];
  while (shown.size() < first.size()) {
    const ssize_t n = read(terminal, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, n);
  }
  kill(pid, SIGTERM);
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) shown.append(buf, n);
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(shown.rfind(first, 0), 0u) << shown;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_TRUE(files().empty());
}

TEST_F(Video, AFileThatCannotBeWrittenIsOneLineAndExitCode3AndLeavesNothing) {
  fs::create_directories(path("taken.mp4"));  // a folder holds the name
  const char* targets[] = {"missing/run.mp4", "taken.mp4"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    const Result r =
        program("loader --headless --key-at 0.5 --video-size 320x240 --video " + q(path(target)));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(r.output.rfind("loader: cannot write " + path(target) + ": ", 0), 0u) << r.output;
  }
  EXPECT_EQ(files(), std::vector<std::string>{"taken.mp4"});
  EXPECT_TRUE(fs::is_empty(path("taken.mp4")));
}

TEST_F(Video, AMissingEncoderIsNamedAndLeavesNothing) {
  const host::VideoFormat format{"mp4", "no-such-encoder", "aac"};
  host::OutputFile file;
  ASSERT_TRUE(file.open(path("run.mp4")));
  host::VideoWriter writer;
  const std::string error = writer.open(file, format, 1600, 1200);
  file.discard();
  EXPECT_EQ(error,
            "cannot write " + path("run.mp4") + ": this FFmpeg has no no-such-encoder encoder");
  EXPECT_TRUE(files().empty());
}

TEST_F(Video, OnATerminalAProgressLineShowsTheSecondsDoneOfTheTimeToTheKey) {
  const std::string binary = std::string(TEST_BINARY_DIR) + "/bin/loader";
  const std::string video = path("run.mp4");
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(binary.c_str(), binary.c_str(), "--headless", "--quiet", "--key-at", "1", "--video",
          video.c_str(), "--video-size", "320x240", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buf[4096];
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) shown.append(buf, n);
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_EQ(shown.rfind("\rloader: " + video + ": 0.0 s of 1.0 s to the key\033[K", 0), 0u)
      << shown;
  // Later lines come at most five times a second of the host's time; the line is cleared at the
  // end, and nothing else is written.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 0) << shown;
  EXPECT_TRUE(fs::exists(video));
}

TEST_F(Video, ATerminationSignalLeavesNoFile) {
  // Signalled once the temporary file has grown: the run is being recorded.
  const test::SignalledRun r = test::signal_once_writing(
      {std::string(TEST_BINARY_DIR) + "/bin/loader", "--headless", "--key-at", "86400", "--video",
       path("cut.mp4"), "--video-size", "320x240"},
      dir_, 100000, 500);
  EXPECT_TRUE(r.grew);
  EXPECT_EQ(r.code, 143);
  EXPECT_TRUE(files().empty());
}

#else

TEST_F(Video, AdvertRecordsTheWholeAdvert) {
  GTEST_SKIP() << "this build has no video capture (FFmpeg's libraries were not found)";
}

TEST_F(Video, ABuildWithoutTheVideoCaptureSaysSoInOneLineWithExitCode3) {
  const Result r = program("loader --headless --key-at 0.5 --video " + q(path("run.mp4")));
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_TRUE(files().empty());
}

#endif

}  // namespace
