// advert: makes a board's own loader and scroller from one advert file (docs/advert.md).
//
//   advert FILE [--dos DIR] [--web DIR [--page DIR] [--site-url URL]]
//               [--video OUT [--video-size WxH] [--key-at SECONDS]]
//   advert --new FILE
//
// --dos writes LOADER.COM and SCROLLER.COM: the programs' code as this build made it, each
// followed by the advert's content block (advert/content.h). --web writes the web page (the
// one scripts/web builds, or the one --page names) with the advert's tune as tune.rad and its
// content as advert.dat beside it, the advert's LOADER.COM and SCROLLER.COM where the page
// offers the DOS programs, its own preview picture and icons (of a refresh of its loader,
// host/preview.h), and its own index.html, manifest.webmanifest and sw.js: the built page's,
// naming the advert's letters as the board, with its texts, and of this site's version.
// --video records the whole advert as one video to post: the loader's run to a key at 30
// seconds (or --key-at's) and its banner held, then the scroller's run through its message and
// its closing lines held, at 1280x960 (or --video-size's). --new writes a starting file: the
// board's own advert, commented.
//
// The advert is read and checked before anything is written: a fault is one line
// "FILE:LINE:COL: what is wrong" and the exit code 1. Each file appears under its name only
// once it is whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "advert/advert_file.h"
#include "host/advert_input.h"
#include "host/dos_room.h"
#include "host/headless/headless_host.h"
#include "host/input_file.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/png.h"
#include "host/preview.h"
#include "host/printable.h"
#include "host/signals.h"
#include "host/text_ansi.h"
#include "host/video_writer.h"
#include "loader/loader.h"
#include "scroller/scroller.h"
#include "tools/advert/options.h"
#include "tools/advert/page.h"

extern const unsigned char DefaultAdvertText[];
extern const std::size_t DefaultAdvertTextBytes;
extern const unsigned char TuneScore[];  // assets/tune.score, for --new --with-score
extern const std::size_t TuneScore_bytes;
#ifdef ADVERT_WITH_DOS
extern const unsigned char LoaderImage[];
extern const std::size_t LoaderImage_bytes;
extern const unsigned char ScrollerImage[];
extern const std::size_t ScrollerImage_bytes;
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;
constexpr double kVideoKeySeconds = 30;
// The advert's video, a size that posts: each of the loader's pixels 4 dots wide, in step with
// H.264's blocks and its 4:2:0 colour, so that its noise keeps far more of its detail than at
// 960x720 in a file of about the same size (docs/advert.md has the figures).
constexpr const char* kVideoSize = "1280x960";

// Whether two names lead to one folder, links followed (as far as the folders exist).
bool same_folder(const fs::path& a, const fs::path& b) {
  const auto place = [](const fs::path& p) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(p, ec).lexically_normal();
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : resolved).lexically_normal().string();
  };
  std::string x = place(a), y = place(b);
  while (x.size() > 1 && x.back() == '/') x.pop_back();
  while (y.size() > 1 && y.back() == '/') y.pop_back();
  return x == y;
}

// The folders a run makes for its files: unless the run keeps them, they are removed again
// (those still empty, the deepest first), so that a run that fails leaves no new folder.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    std::error_code ec;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, ec);
  }
  // Makes a folder and the missing ones above it.
  bool make(const fs::path& dir, std::string& error) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!fs::create_directory(*it, ec) || ec) break;
      made_.push_back(*it);
    }
    if (ec || !fs::is_directory(dir)) {
      error = dir.string() + ": cannot make the folder" + (ec ? ": " + ec.message() : "");
      return false;
    }
    return true;
  }
  void keep() { made_.clear(); }

 private:
  std::vector<fs::path> made_;  // in the order they were made
};

// A file of the built page, read as every input is (host/input_file.h).
std::vector<std::uint8_t> read_bytes(const fs::path& p, std::string& error) {
  host::InputFile in;
  std::vector<std::uint8_t> bytes;
  if (!in.open(p.string(), "the built page's " + p.filename().string()) ||
      !in.read(bytes, std::numeric_limits<std::size_t>::max() - 1))
    error =
        p.string() + ": cannot read: " + (in.signal() != 0 ? "stopped by a signal" : in.error());
  return bytes;
}

// A file to write: its name and its bytes, or what writes them into it (and closes it).
struct File {
  fs::path path;
  std::vector<std::uint8_t> bytes;
  std::function<bool(host::OutputFile&)> write;
};
using Files = std::vector<File>;

// Writes the files as the programs write their captures (host/output_file.h): each under a
// temporary name beside it; then runs `before_commit` (the video, which its own run commits)
// and gives them their names together only when it succeeded, so that a fault or a signal on
// the way leaves every name as it was.
int write_files(const Files& files, const std::function<int()>& before_commit = {}) {
  MadeFolders folders;  // made before the files, so removed after their temporaries
  host::Outputs outputs;
  std::string error;
  for (const File& f : files) {
    if (!folders.make(f.path.parent_path().empty() ? "." : f.path.parent_path(), error)) {
      std::fprintf(stderr, "advert: %s\n", host::printable(error).c_str());
      return kExitFault;
    }
    host::OutputFile& file = outputs.add();
    const bool written =
        file.open(f.path.string()) &&
        (f.write ? f.write(file) : file.write(f.bytes.data(), f.bytes.size()) && file.close());
    if (!written) {
      std::fprintf(stderr, "advert: %s\n", host::printable(file.error()).c_str());
      return kExitFault;
    }
  }
  if (before_commit)
    if (const int code = before_commit(); code != 0) return code;
  if (const int signal = host::SignalWatch::first(); signal != 0)
    return host::exit_code_of_signal(signal);
  if (const std::string failed = outputs.commit(); !failed.empty()) {
    std::fprintf(stderr, "advert: %s\n", host::printable(failed).c_str());
    return kExitFault;
  }
  folders.keep();
  return 0;
}

// Puts the advert into the programs' content records, for the runs the tool makes.
void use_in_programs(const advert::Advert& a) {
  static std::vector<std::uint8_t> block;
  advert::use_advert(a, block);
}

// --- --new ---------------------------------------------------------------------------------

// The starting file, and with `with_score` the loader's own score beside it as tune.score.
int write_new(const std::string& file, bool with_score) {
  // A file is never replaced; a device or a pipe (standard output, for "-", also where the
  // shell sent it to a file) is written to.
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  const bool stream =
      fs::is_character_file(status) || fs::is_fifo(status) || file.rfind("/dev/", 0) == 0;
  if (stream && with_score) {
    std::fprintf(stderr,
                 "advert: --with-score: writes tune.score beside the new advert file, and %s is "
                 "none\n",
                 file == "/dev/stdout" ? "standard output" : host::printable(file).c_str());
    return kExitUsage;
  }
  const fs::path score = fs::path(file).parent_path() / "tune.score";
  for (const fs::path& p :
       with_score ? std::vector<fs::path>{file, score} : std::vector<fs::path>{file}) {
    if (fs::exists(fs::symlink_status(p, ec)) && !(stream && p == file)) {
      std::fprintf(stderr, "advert: %s exists; it is left as it is\n",
                   host::printable(p.string()).c_str());
      return kExitFault;
    }
  }
  // The board's own advert, under a heading of the starting file's own.
  std::string text(reinterpret_cast<const char*>(DefaultAdvertText), DefaultAdvertTextBytes);
  const std::size_t body = text.find("\n\n");
  const std::string name = stream ? std::string("FILE") : fs::path(file).filename().string();
  text =
      "# An advert for loader and scroller: the board's own, to make your own of.\n"
      "# docs/advert.md describes every key; a key left out keeps the board's own content.\n"
      "# Then: advert " +
      name + " checks it; advert " + name +
      " --dos DIR --web DIR --ansi DIR --video advert.mp4 make it.\n" +
      (body == std::string::npos ? text : text.substr(body + 1));
  Files files;
  if (with_score) {
    text +=
        "\n# tune.score, beside this file, is the loader's own tune as a score to change\n"
        "# (docs/tune.md describes it): radbuild tune.score --rad tune.rad makes its module, and\n"
        "# then this line makes it the advert's tune:\n"
        "# tune = \"tune.rad\"\n";
    files.push_back({score, std::vector<std::uint8_t>(TuneScore, TuneScore + TuneScore_bytes), {}});
  }
  files.insert(files.begin(), {file, std::vector<std::uint8_t>(text.begin(), text.end()), {}});
  return write_files(files);
}

// --- --dos ---------------------------------------------------------------------------------

// What a build without the DOS programs says of them.
constexpr const char* kNoDosPrograms =
    "this build has no DOS programs (clang and lld were missing when it was made)";

// The image of a DOS program this build carries, before its content block.
struct DosImage {
  const char* name;
  const unsigned char* image;
  std::size_t image_bytes;
};

bool dos_files(const advert::Advert& a, const fs::path& dir, Files& files, std::string& error) {
#ifdef ADVERT_WITH_DOS
  const DosImage images[] = {
      {"LOADER.COM", LoaderImage, LoaderImage_bytes},
      {"SCROLLER.COM", ScrollerImage, ScrollerImage_bytes},
  };
  for (const host::DosRoom& dos : host::dos_rooms()) {
    if (const std::string fault = host::dos_room_fault(dos, a); !fault.empty()) {
      error = fault;
      return false;
    }
    for (const DosImage& p : images) {
      if (std::strcmp(p.name, dos.program) != 0) continue;
      std::vector<std::uint8_t> file(p.image, p.image + p.image_bytes);
      const std::vector<std::uint8_t> block = advert::content_block(a, dos.part);
      file.insert(file.end(), block.begin(), block.end());
      files.push_back({dir / p.name, std::move(file), {}});
    }
  }
  return true;
#else
  (void)a, (void)dir, (void)files;
  error = kNoDosPrograms;
  return false;
#endif
}

// --- --ansi --------------------------------------------------------------------------------

// The date of the text for callers as CCYYMMDD: SOURCE_DATE_EPOCH's, in UTC, where it is set (the
// reproducible-builds convention: a whole number of seconds since 1970), else today's. Empty,
// with the error, for a SOURCE_DATE_EPOCH that is no such number.
std::string sauce_date(std::string& error) {
  constexpr unsigned long long kLastSecond = 253402300799ull;  // 9999-12-31 23:59:59
  std::tm when{};
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    const std::string text = epoch;
    const bool digits = !text.empty() && text.size() <= 12 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long long seconds = digits ? std::stoull(text) : 0;
    if (!digits || seconds > kLastSecond) {
      error = "SOURCE_DATE_EPOCH: needs a whole number of seconds since 1970, up to " +
              std::to_string(kLastSecond) + " (9999-12-31), not '" + text + "'";
      return "";
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    gmtime_r(&t, &when);
  } else {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &when);
  }
  char date[32];
  std::snprintf(date, sizeof date, "%04d%02d%02d", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday);
  return date;
}

// BANNER.ANS and CLOSING.ANS: the text screens the loader and the scroller leave, titled by the
// board's name (or its letters).
void ansi_files(const advert::Advert& a, const fs::path& dir, const std::string& date,
                Files& files) {
  use_in_programs(a);
  std::string title = advert::board_name_cp437(a);
  if (title.empty()) title = a.letters + " BBS";
  const struct {
    const char* file;
    pc::Program program;
  } screens[] = {{"BANNER.ANS", {"loader", loader_reset_globals, loader_main}},
                 {"CLOSING.ANS", {"scroller", scroller_reset_globals, scroller_main}}};
  for (const auto& [file, program] : screens) {
    host::run_to_text_screen(program);
    const std::string text = host::final_text_screen_ans({title, date});
    files.push_back({dir / file, std::vector<std::uint8_t>(text.begin(), text.end()), {}});
  }
}

// --- The check -----------------------------------------------------------------------------

// An advert file that reads without a fault: "FILE: ok", the room its content leaves in each DOS
// program, and the banner that the loader leaves on the text screen, in its colours where
// standard output is a terminal. Content that a DOS program has no room for is a fault.
int check_advert(const std::string& file, const advert::Advert& a) {
  const std::string name = host::printable(file == "-" ? "standard input" : file);
  std::string text = name + ": ok\n";
  int faults = 0;
  for (const host::DosRoom& dos : host::dos_rooms()) {
    if (const std::string fault = host::dos_room_fault(dos, a); !fault.empty()) {
      std::fprintf(stderr, "advert: %s: %s\n", name.c_str(), fault.c_str());
      ++faults;
      continue;
    }
    const std::uint32_t taken = host::dos_content_bytes(dos, a);
    text += std::string(dos.program) + ": the advert's content takes " + std::to_string(taken) +
            " of its " + std::to_string(dos.room_bytes) + " bytes of room, " +
            std::to_string(dos.room_bytes - taken) + " left\n";
  }
  if (faults > 0) return kExitFault;
  if (host::dos_rooms().empty())
    text += std::string("LOADER.COM, SCROLLER.COM: ") + kNoDosPrograms + "\n";
  text += "The banner, as the loader leaves it:\n";
  std::string error = host::write_standard_output(stdout, text);
  if (error.empty()) {
    use_in_programs(a);
    host::run_to_text_screen(pc::Program{"loader", loader_reset_globals, loader_main});
    error = host::print_final_text_screen(stdout);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "advert: %s\n", error.c_str());
    return kExitFault;
  }
  return 0;
}

// --- --web ---------------------------------------------------------------------------------

// The page's own files: every file of the built page but those the advert gives it: its
// content and tune, its DOS programs, its preview and icons, and its index.html, manifest and
// service worker, made from the built ones.
bool web_files(const advert::Advert& a, const fs::path& page, const fs::path& dir,
               const std::string& site_url, Files& files, std::string& error) {
  if (!fs::exists(page / "index.html") || !fs::exists(page / "bbsads.wasm")) {
    error =
        page.string() +
        ": no built web page there (scripts/web --build-only builds one, which an install takes "
        "along; --page names one)";
    return false;
  }
  std::error_code ec;
  if (fs::exists(dir) && fs::equivalent(page, dir, ec)) {
    error = dir.string() + " is the built page itself; name another folder";
    return false;
  }
  bool offers_dos = false;  // the page offers the DOS programs: the advert's own go with it
  for (const fs::directory_entry& e : fs::directory_iterator(page, ec)) {
    const std::string name = e.path().filename().string();
    if (name == "LOADER.COM" || name == "SCROLLER.COM") {
      offers_dos = true;
      continue;
    }
    if (!e.is_regular_file() || name == "advert.dat" || name == "tune.rad" ||
        name == "preview.png" || name == "index.html" || name == "manifest.webmanifest" ||
        name == "sw.js" || (name.rfind("icon-", 0) == 0 && e.path().extension() == ".png") ||
        name[0] == '.')
      continue;
    files.push_back({dir / name, read_bytes(e.path(), error), {}});
    if (!error.empty()) return false;
  }
  if (ec) {
    error = page.string() + ": cannot read: " + ec.message();
    return false;
  }
  files.push_back({dir / "advert.dat",
                   advert::content_block(a, kContentLoaderPart | kContentScrollerPart),
                   {}});
  const advert::Content content(a);
  std::vector<std::uint8_t> tune(content.loader.TuneModule,
                                 content.loader.TuneModule + content.loader.tune_bytes);
  std::vector<std::pair<std::string, std::size_t>> downloads = {{"tune.rad", tune.size()}};
  files.push_back({dir / "tune.rad", std::move(tune), {}});
  if (offers_dos) {
    const std::size_t first = files.size();
    if (!dos_files(a, dir, files, error)) return false;
    for (std::size_t i = first; i < files.size(); ++i)
      downloads.emplace_back(files[i].path.filename().string(), files[i].bytes.size());
  }

  // The built page's index.html and manifest, with the advert's board and texts in them.
  use_in_programs(a);
  const auto rewrite = [&](const char* name, const auto& make) {
    const std::vector<std::uint8_t> built = read_bytes(page / name, error);
    if (!error.empty()) return false;
    const advert::PageResult made = make(std::string(built.begin(), built.end()));
    if (!made.error.empty()) {
      error = page.string() + ": " + made.error;
      return false;
    }
    files.push_back(
        {dir / name, std::vector<std::uint8_t>(made.html.begin(), made.html.end()), {}});
    return true;
  };
  const host::PictureTexts texts = host::picture_texts_html();
  if (!rewrite("index.html",
               [&](const std::string& built) {
                 return advert::advert_page(built, a.letters, advert::board_name(a), texts,
                                            site_url, downloads);
               }) ||
      !rewrite("manifest.webmanifest", [&](const std::string& built) {
        return advert::advert_manifest(built, a.letters, advert::board_name(a));
      }))
    return false;

  // The preview and the icons: the advert's loader at the refresh the built page's are taken
  // at.
  static host::ScannedFrame frame;
  if (!host::frame_at(pc::Program{"loader", loader_reset_globals, loader_main},
                      host::kPreviewRefresh, frame)) {
    error = "the loader showed no picture for the preview";
    return false;
  }
  // A picture the built page holds already, pixel for pixel, is its file as it is: the page's
  // build compresses it with node's zlib, whose bytes differ from the system's, and so the board's
  // own advert gives the built page byte for byte.
  const auto picture = [&](const std::string& name, std::vector<std::uint8_t> rgb, int width,
                           int height) {
    std::string unread;
    std::vector<std::uint8_t> built =
        fs::exists(page / name) ? read_bytes(page / name, unread) : std::vector<std::uint8_t>{};
    const host::RgbPicture shown = host::read_rgb_png(built.data(), built.size());
    if (unread.empty() && shown.width == width && shown.height == height && shown.rgb == rgb) {
      files.push_back({dir / name, std::move(built), {}});
      return true;
    }
    std::vector<std::uint8_t> made = host::rgb_png(rgb.data(), width, height);
    if (made.empty()) {
      error = name + ": the PNG encoder failed";
      return false;
    }
    files.push_back({dir / name, std::move(made), {}});
    return true;
  };
  if (!picture("preview.png", host::preview_picture(frame), host::kPreviewWidth,
               host::kPreviewHeight))
    return false;
  for (const int size : host::kIconSizes)
    if (!picture("icon-" + std::to_string(size) + ".png", host::icon_picture(frame, size), size,
                 size))
      return false;

  // The service worker, of this site's version: every other file as it is made here.
  std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> site;
  for (const File& f : files)
    if (f.path.parent_path() == dir) site.emplace_back(f.path.filename().string(), &f.bytes);
  const std::string version = advert::site_version(site);
  if (!rewrite("sw.js", [&](const std::string& built) {
        return advert::advert_service_worker(built, version);
      }))
    return false;

  return true;
}

// The built page: where the tool is installed (its data folder, BBSADS_DATA_FROM_BIN from its
// own folder, is there), the one installed with it; in a build tree, the one scripts/web
// builds, build-web/site beside the build folder this tool is in.
fs::path default_page() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "build-web/site";
  const fs::path data = (exe.parent_path() / BBSADS_DATA_FROM_BIN).lexically_normal();
  if (fs::is_directory(data, ec)) return data / "web";
  return exe.parent_path().parent_path().parent_path() / "build-web" / "site";
}

// --- --video -------------------------------------------------------------------------------

// How long the video holds the text screen each program leaves: its banner, its closing lines.
constexpr double kVideoHoldSeconds = 3;

// The key of the scroller's run: after its sweep (320 steps of 4 ms) the message comes in at 3
// columns a refresh, 16 columns a character; the key comes once the whole of it is in, so that
// it shows once (the blanks at its end keep its last word off the edge as the screen fades).
double scroller_key_seconds(std::size_t message_characters) {
  constexpr double kSweepSeconds = 320 * 0.004;
  constexpr double kRefreshHz = double(host::kRefreshRateNumerator) / host::kRefreshRateDenominator;
  return kSweepSeconds + 16.0 * double(message_characters) / 3 / kRefreshHz;
}

// The whole advert as one video: the loader to its key and its banner held, then the scroller
// to its key and its closing lines held. Its lines (a file that cannot be written, the
// progress on a terminal) are the tool's.
int write_video(const host::Options& o, const advert::Advert& a) {
  const advert::Content content(a);
  const std::size_t message_characters = content.scroller.ScrollMessage[0];
  return host::record_video("advert",
                            {{pc::Program{"loader", loader_reset_globals, loader_main},
                              o.key_at_seconds, kVideoHoldSeconds},
                             {pc::Program{"scroller", scroller_reset_globals, scroller_main},
                              {scroller_key_seconds(message_characters)},
                              kVideoHoldSeconds}},
                            o, host::VideoQuality::post);
}

}  // namespace

int main(int argc, char** argv) {
  // From the start: a signal ends the tool with its files left as they were.
  const host::SignalWatch signals;
  AdvertOptions o;
  if (const std::string error = parse_advert(argc, argv, o); !error.empty()) {
    std::fprintf(stderr, "advert: %s\n", host::printable(error).c_str());
    return kExitUsage;
  }
  if (o.help || o.version) return host::cli::answer(advert_command(), o.help);
  if (!o.new_file.empty()) {
    if (!o.advert.empty() || !o.dos_dir.empty() || !o.web_dir.empty() || !o.ansi_dir.empty() ||
        !o.video.empty()) {
      std::fprintf(stderr, "advert: --new: makes a starting file and takes nothing else\n");
      return kExitUsage;
    }
    return write_new(o.new_file, o.with_score);
  }
  if (o.with_score) {
    std::fprintf(stderr, "advert: --with-score: needs --new\n");
    return kExitUsage;
  }
  if (o.advert.empty()) {
    std::fprintf(stderr, "advert: no advert file given (try --help)\n");
    return kExitUsage;
  }
  if ((!o.page_dir.empty() || !o.site_url.empty()) && o.web_dir.empty()) {
    std::fprintf(stderr, "advert: %s: needs --web\n", o.page_dir.empty() ? "--site-url" : "--page");
    return kExitUsage;
  }
  if ((!o.key_at.empty() || !o.video_size.empty()) && o.video.empty()) {
    std::fprintf(stderr, "advert: %s: needs --video\n",
                 o.key_at.empty() ? "--video-size" : "--key-at");
    return kExitUsage;
  }
  if (!o.dos_dir.empty() && !o.web_dir.empty() && same_folder(o.dos_dir, o.web_dir)) {
    std::fprintf(stderr,
                 "advert: --dos and --web name the same folder, %s: each makes its own "
                 "LOADER.COM and SCROLLER.COM, so each needs its own folder\n",
                 host::printable(o.web_dir).c_str());
    return kExitUsage;
  }
  std::string site_url;
  if (!o.site_url.empty() && (site_url = advert::site_address(o.site_url)).empty()) {
    std::fprintf(stderr, "advert: --site-url: needs an http:// or https:// address, not '%s'\n",
                 host::printable(o.site_url).c_str());
    return kExitUsage;
  }
  std::string date;
  if (!o.ansi_dir.empty()) {
    std::string error;
    if ((date = sauce_date(error)).empty()) {
      std::fprintf(stderr, "advert: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  // The video's run as the headless host takes it: the programs' own check of the options.
  host::Options video;
  if (!o.video.empty()) {
    std::vector<const char*> args = {"advert", "--video", o.video.c_str(), "--video-size",
                                     o.video_size.empty() ? kVideoSize : o.video_size.c_str()};
    if (!o.key_at.empty()) args.insert(args.end(), {"--key-at", o.key_at.c_str()});
    const host::ParseResult parsed =
        host::parse_options(static_cast<int>(args.size()), args.data());
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "advert: %s\n", host::printable(parsed.error).c_str());
      return kExitUsage;
    }
    video = parsed.options;
    if (video.key_at_seconds.empty()) video.key_at_seconds = {kVideoKeySeconds};
  }

  // What the advert leaves out is the board's own, its letters too.
  const advert::Advert board =
      advert::read_advert_text(
          std::string(reinterpret_cast<const char*>(DefaultAdvertText), DefaultAdvertTextBytes),
          "tuh.advert.toml", advert::default_advert())
          .advert;
  const advert::ReadResult r = advert::read_advert_file(o.advert, board, host::read_advert_input);
  for (const std::string& w : r.warnings)
    std::fprintf(stderr, "advert: %s\n", host::printable(w).c_str());
  if (!r.ok()) {
    if (const int signal = host::SignalWatch::first(); signal != 0)
      return host::exit_code_of_signal(signal);
    std::fprintf(stderr, "%s\n", host::printable(r.error).c_str());
    return kExitFault;
  }
  if (o.dos_dir.empty() && o.web_dir.empty() && o.ansi_dir.empty() && o.video.empty())
    return check_advert(o.advert, r.advert);
  // Every file is made in memory first, so that a fault found on the way writes nothing.
  std::string error;
  Files files;
  if (!o.dos_dir.empty() && !dos_files(r.advert, o.dos_dir, files, error)) {
    std::fprintf(stderr, "advert: %s\n", host::printable(o.advert + ": " + error).c_str());
    return kExitFault;
  }
  const std::size_t dos_file_count = files.size();
  const fs::path page = o.page_dir.empty() ? default_page() : fs::path(o.page_dir);
  if (!o.web_dir.empty() && !web_files(r.advert, page, o.web_dir, site_url, files, error)) {
    std::fprintf(stderr, "advert: %s\n", host::printable(error).c_str());
    return kExitFault;
  }
  const std::size_t web_file_count = files.size() - dos_file_count;
  if (!o.ansi_dir.empty()) ansi_files(r.advert, o.ansi_dir, date, files);
  // No output may replace a file the run reads: the advert, its tune, the built page's files.
  std::vector<host::OutputName> names;
  for (std::size_t i = 0; i < files.size(); ++i)
    names.push_back({i < dos_file_count                    ? "--dos"
                     : i < dos_file_count + web_file_count ? "--web"
                                                           : "--ansi",
                     files[i].path.string()});
  if (!o.video.empty()) names.push_back({"--video", o.video});
  if (const std::string shared = host::find_shared_output(names); !shared.empty()) {
    std::fprintf(stderr, "advert: %s\n", host::printable(shared).c_str());
    return kExitUsage;
  }
  if (o.video.empty()) return write_files(files);
  use_in_programs(r.advert);
  return write_files(files, [&] { return write_video(video, r.advert); });
}
