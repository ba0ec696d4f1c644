// How the asset builders write what they make: each file under a temporary name beside it
// (NAME.part), which takes the file's name only once it is written whole. A builder that fails
// leaves the file that was there, and the build never reads half a file. A name of something
// other than a file (a device, a pipe, a link such as /dev/stdout) is written in place, through
// it: replacing it would put a file where the device or the link was.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tools {

namespace detail {

inline bool write_whole(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace detail

// Writes the bytes to `path`; false when they could not be written, with nothing left behind
// under the temporary name.
inline bool write_built_file(const std::string& path, std::string_view bytes) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return detail::write_whole(path, bytes);
  const std::string temporary = path + ".part";
  if (!detail::write_whole(temporary, bytes) || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace tools
