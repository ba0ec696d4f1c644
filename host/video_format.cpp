// The kinds of video file, by extension; known to the command line whether or not the build
// has the video capture.
#include <cctype>

#include "host/video_writer.h"

namespace host {
namespace {

std::string lower_extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = path.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

const VideoFormat* video_format_for(const std::string& path) {
  static const VideoFormat mp4{"mp4", "libx264", "aac"};
  static const VideoFormat mkv{"matroska", "libx264", "flac"};
  static const VideoFormat webm{"webm", "libvpx-vp9", "libopus"};
  const std::string e = lower_extension(path);
  if (e == ".mp4") return &mp4;
  if (e == ".mkv") return &mkv;
  if (e == ".webm") return &webm;
  return nullptr;
}

}  // namespace host
