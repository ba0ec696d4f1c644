// Every output whole or absent, through the real programs: a table of (outputs, fault) cases,
// each run in a folder where every output's name already holds an earlier file. After a run
// that failed, each name holds its earlier file and nothing else is left (no temporary file);
// after one that ended well, each holds a whole file of its kind. Each case prints one line of
// what it left, so that the table reads as the figures of the behaviour.
//
// The signals come at a moment drawn from a seeded generator (OUTPUTS_TEST_SEED, default 18),
// once the run has started: the outcome is the same whatever the moment. A small tmpfs (a full
// disk, a read-only folder) is mounted in a user namespace where the machine allows it; the
// full disk is also stood in for by a test setting of the programs' tests' builds
// (host/test_setting.h), which works everywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/test_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test::le32;
using test::slurp;

using test::bin;
using test::test_build;

bool have_video() {
#ifdef WITH_VIDEO_CAPTURE
  return true;
#else
  return false;
#endif
}

// --- What a name holds ------------------------------------------------------------------

std::string earlier_text(const std::string& name) { return "earlier " + name + "\n"; }

// Whether bytes are a whole file of the kind its name says.
bool whole(const std::string& name, const std::string& b) {
  const std::string ext = fs::path(name).extension().string();
  if (ext == ".wav")
    return b.size() >= 44 && b.substr(0, 4) == "RIFF" && le32(b, 4) == b.size() - 8 &&
           le32(b, 40) == b.size() - 44;
  if (ext == ".vgm")
    return b.size() > 0x80 && b.substr(0, 4) == "Vgm " && le32(b, 4) == b.size() - 4 &&
           b.back() == 0x66;
  if (ext == ".log") {
    const std::size_t end = b.rfind("END ");
    return end != std::string::npos && b.back() == '\n' && b.find('\n', end) == b.size() - 1;
  }
  if (ext == ".png")
    return b.size() > 20 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" &&
           b.substr(b.size() - 8, 4) == "IEND";
  if (ext == ".txt") return std::count(b.begin(), b.end(), '\n') == 25;
  if (ext == ".raw") return b.size() == 4000;
  if (ext == ".mp4") return b.size() > 1000 && b.find("ftyp") == 4 && b.find("moov") != b.npos;
  return false;
}

enum class Holds { earlier, whole, absent, broken };
const char* text_of(Holds h) {
  switch (h) {
    case Holds::earlier:
      return "earlier";
    case Holds::whole:
      return "whole";
    case Holds::absent:
      return "absent";
    default:
      return "BROKEN";
  }
}

Holds holds(const fs::path& dir, const std::string& name) {
  if (!fs::exists(dir / name)) return Holds::absent;
  const std::string b = slurp(dir / name);
  if (b == earlier_text(name)) return Holds::earlier;
  return whole(name, b) ? Holds::whole : Holds::broken;
}

// --- Running a program --------------------------------------------------------------------

struct Fault {
  int signal = 0;              // sent at a moment after the run has started (not with tmpfs)
  std::size_t pipe_bytes = 0;  // standard output is a pipe closed after this many bytes
  std::string disk_bytes;      // a disk of this many bytes (a test setting of the tests' build)
  std::string stdout_path;     // standard output goes there (/dev/full), not to /dev/null
  // A tmpfs on the folder disk/ of the run: "SIZE" bytes, or "ro" (read-only).
  std::string tmpfs;
};

Fault signalled(int signal) {
  Fault f;
  f.signal = signal;
  return f;
}
Fault pipe_closed_after(std::size_t bytes) {
  Fault f;
  f.pipe_bytes = bytes;
  return f;
}
Fault disk_of(const char* bytes) {
  Fault f;
  f.disk_bytes = bytes;
  return f;
}
Fault stdout_to(const char* path) {
  Fault f;
  f.stdout_path = path;
  return f;
}
Fault tmpfs_of(const char* size_or_ro) {
  Fault f;
  f.tmpfs = size_or_ro;
  return f;
}

// The folder where a tmpfs is mounted for a case, and where what it held is copied once the run
// has ended (the mount ends with the run's namespace).
constexpr const char* kDisk = "disk/";
constexpr const char* kDiskAfter = "disk_after/";

struct Outcome {
  int code = -1;  // -1: ended by a signal, or hung and killed
  std::string err;
};

std::mt19937& moments() {
  static std::mt19937 generator = [] {
    const char* seed = std::getenv("OUTPUTS_TEST_SEED");
    return std::mt19937(seed ? static_cast<unsigned>(std::atoi(seed)) : 18u);
  }();
  return generator;
}

// Runs argv in dir with the fault; waits at most 60 s.
Outcome run(const std::vector<std::string>& args, const fs::path& dir, const Fault& fault) {
  Outcome o;
  int err_pipe[2], out_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) return o;
  const std::set<fs::path> before = [&] {
    std::set<fs::path> s;
    for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path());
    return s;
  }();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // a group of its own, so that a run that hangs is ended whole
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(err_pipe[1], STDERR_FILENO);
    if (fault.pipe_bytes > 0) {
      dup2(out_pipe[1], STDOUT_FILENO);
    } else {
      const int out =
          open(fault.stdout_path.empty() ? "/dev/null" : fault.stdout_path.c_str(), O_WRONLY);
      dup2(out, STDOUT_FILENO);
    }
    for (int fd : {err_pipe[0], err_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    if (!fault.disk_bytes.empty()) setenv("BBSADS_TEST_DISK_BYTES", fault.disk_bytes.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  close(out_pipe[1]);
  if (fault.pipe_bytes == 0) close(out_pipe[0]);
  const auto start = std::chrono::steady_clock::now();
  if (fault.signal != 0) {
    // The run has started once a file has appeared beside the earlier ones.
    for (int i = 0; i < 500; ++i) {
      bool started = false;
      for (const auto& e : fs::directory_iterator(dir)) started |= !before.count(e.path());
      if (started) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(moments())));
    kill(pid, fault.signal);
  }
  std::size_t taken = 0;
  bool out_open = fault.pipe_bytes > 0, err_open = true;
  char buf[4096];
  while (err_open || out_open) {
    pollfd p[2] = {{err_pipe[0], static_cast<short>(err_open ? POLLIN : 0), 0},
                   {out_open ? out_pipe[0] : -1, POLLIN, 0}};
    if (poll(p, 2, 100) < 0) break;
    if (p[0].revents) {
      const ssize_t n = read(err_pipe[0], buf, sizeof buf);
      if (n > 0) o.err.append(buf, static_cast<std::size_t>(n));
      if (n <= 0) err_open = false;
    }
    if (out_open && p[1].revents) {
      const ssize_t n = read(out_pipe[0], buf, sizeof buf);
      taken += n > 0 ? static_cast<std::size_t>(n) : 0;
      if (n <= 0 || taken >= fault.pipe_bytes) {
        close(out_pipe[0]);  // the reader goes away
        out_open = false;
      }
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      kill(-pid, SIGKILL);
      break;
    }
  }
  close(err_pipe[0]);
  if (out_open) close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// --- The table ----------------------------------------------------------------------------

struct Case {
  const char* name;
  const char* program;  // loader, radplay or opl2render
  std::vector<std::string> args;
  std::vector<std::string> names;  // the outputs' names, in the run's folder
  Fault fault;
  int code;
  Holds after;          // what every name holds afterwards
  const char* message;  // a part of the one line on standard error; empty: no line
};

const std::vector<std::string> kAll = {"a.wav",   "a.log", "a.vgm", "f35.png",
                                       "f70.png", "a.txt", "a.raw"};
std::vector<std::string> all_args(const char* key_at) {
  return {"--headless", "--key-at", key_at,  "--wav",      "a.wav",   "--opl-log",
          "a.log",      "--vgm",    "a.vgm", "--png",      "f%d.png", "--png-at",
          "0.5,1",      "--text",   "a.txt", "--text-raw", "a.raw"};
}
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<std::string> kRadplay = {"r.wav", "r.log", "r.vgm"};
std::vector<std::string> radplay_args(const char* seconds) {
  return {bin("tune.rad"), "--seconds", seconds, "--wav", "r.wav",
          "--opl-log",     "r.log",     "--vgm", "r.vgm"};
}

// Captures for opl2render, outside the runs' folders: a register log of a day's sound (a note,
// then a day of its decay), one of a second, and a DRO cut short in its last pair.
class Captures {
 public:
  Captures()
      : dir_(fs::temp_directory_path() / ("outputs_test_captures_" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    const std::string note = "0 01 20\n0 23 01\n0 63 F4\n0 83 01\n0 A0 98\n0 B0 31\n";
    std::ofstream(dir_ / "day.log") << note << "END 4295454000\n";
    std::ofstream(dir_ / "second.log") << note << "40000 B0 11\nEND 49716\n";
    // DBRAWOPL 2.0: 3 pairs, a code map of A0h and B0h, the short delay code 2.
    const unsigned char dro[] = {'D', 'B', 'R',  'A',  'W', 'O',  'P', 'L',  2, 0, 0, 0,
                                 3,   0,   0,    0,    0,   0,    0,   0,    0, 0, 0, 2,
                                 3,   2,   0xA0, 0xB0, 0,   0x98, 1,   0x31, 2};  // the last pair's
                                                                                  // value is
                                                                                  // missing
    std::ofstream(dir_ / "cut.dro", std::ios::binary)
        .write(reinterpret_cast<const char*>(dro), sizeof dro);
  }
  ~Captures() { fs::remove_all(dir_); }
  std::string operator()(const char* name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};
const Captures& captures() {
  static const Captures c;
  return c;
}

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"AllOutputsNoFault", "loader", all_args("1.5"), kAll, {}, 0, Holds::whole, ""});
  for (const auto& [name, signal] : std::vector<std::pair<const char*, int>>{{"Hup", SIGHUP},
                                                                             {"Int", SIGINT},
                                                                             {"Pipe", SIGPIPE},
                                                                             {"Quit", SIGQUIT},
                                                                             {"Term", SIGTERM}}) {
    c.push_back({name, "loader", all_args("86400"), kAll, signalled(signal), 128 + signal,
                 Holds::earlier, "stopped by SIG"});
    c.push_back({name, "radplay", radplay_args("3600"), kRadplay, signalled(signal), 128 + signal,
                 Holds::earlier, "stopped by SIG"});
    // The sound to standard output (/dev/null here), the writes to files.
    c.push_back({name,
                 "opl2render",
                 {captures()("day.log"), "--opl-log", "c.log", "--vgm", "c.vgm"},
                 {"c.log", "c.vgm"},
                 signalled(signal),
                 128 + signal,
                 Holds::earlier,
                 "stopped by SIG"});
  }
  const std::vector<std::string> kRender = {"c.wav", "c.log", "c.vgm"};
  auto render_args = [](const char* capture) {
    return std::vector<std::string>{
        captures()(capture), "-o", "c.wav", "--opl-log", "c.log", "--vgm", "c.vgm"};
  };
  c.push_back({"AllOutputsNoFault",
               "opl2render",
               render_args("second.log"),
               kRender,
               {},
               0,
               Holds::whole,
               ""});
  // A damaged capture fails before anything is written.
  c.push_back({"ACaptureCutShort",
               "opl2render",
               render_args("cut.dro"),
               kRender,
               {},
               1,
               Holds::earlier,
               "the data ends after 2 of 3 pairs at offset 32 (0020h)"});
  c.push_back({"AFullDisk", "opl2render", render_args("day.log"), kRender, disk_of("150000"), 1,
               Holds::earlier, "No space left on device"});
  c.push_back({"SoundToAPipeClosedEarly",
               "opl2render",
               {captures()("day.log"), "--opl-log", "c.log", "--vgm", "c.vgm"},
               {"c.log", "c.vgm"},
               pipe_closed_after(100),
               1,
               Holds::earlier,
               "cannot write standard output: Broken pipe"});
  c.push_back({"BusLogToAPipeClosedEarly", "radplay",
               plus(radplay_args("86400"), {"--opl-bus-log", "/dev/stdout"}), kRadplay,
               pipe_closed_after(100), 3, Holds::earlier, "cannot write /dev/stdout: Broken pipe"});
  c.push_back({"VgmToAPipe",
               "opl2render",
               {captures()("second.log"), "-o", "c.wav", "--vgm", "/dev/stdout"},
               {"c.wav"},
               pipe_closed_after(1 << 30),
               1,
               Holds::earlier,
               "cannot write /dev/stdout: a VGM file is finished by filling in"});
  c.push_back({"WavAndVgmShared",
               "opl2render",
               {captures()("second.log"), "-o", "x.wav", "--vgm", "./x.wav"},
               {"x.wav"},
               {},
               2,
               Holds::earlier,
               "name the same file"});
  const char* same_file = "name the same file";
  c.push_back({"WavAndVgmShared",
               "loader",
               {"--headless", "--key-at", "1", "--wav", "x.wav", "--vgm", "x.wav"},
               {"x.wav"},
               {},
               2,
               Holds::earlier,
               same_file});
  c.push_back({"WavAndLogShared",
               "loader",
               {"--headless", "--key-at", "1", "--wav", "x.log", "--opl-log", "./x.log"},
               {"x.log"},
               {},
               2,
               Holds::earlier,
               same_file});
  c.push_back({"LogAndBusLogShared",
               "radplay",
               {bin("tune.rad"), "--seconds", "1", "--opl-log", "x.log", "--opl-bus-log", "x.log"},
               {"x.log"},
               {},
               2,
               Holds::earlier,
               same_file});
  c.push_back({"PngAndWavShared",
               "loader",
               {"--headless", "--key-at", "1", "--png", "f%d.png", "--wav", "f70.png"},
               {"f70.png"},
               {},
               2,
               Holds::earlier,
               same_file});
  c.push_back({"TextAndRawShared",
               "loader",
               {"--headless", "--key-at", "1", "--text", "x.txt", "--text-raw", "x.txt"},
               {"x.txt"},
               {},
               2,
               Holds::earlier,
               same_file});
  if (have_video())
    c.push_back({"WavAndVideoShared",
                 "loader",
                 {"--headless", "--key-at", "1", "--wav", "v.mp4", "--video", "v.mp4"},
                 {"v.mp4"},
                 {},
                 2,
                 Holds::earlier,
                 same_file});
  c.push_back({"WavAndVgmShared",
               "radplay",
               {bin("tune.rad"), "--seconds", "1", "--wav", "r.wav", "--vgm", "r.wav"},
               {"r.wav"},
               {},
               2,
               Holds::earlier,
               same_file});
  // The closing text is part of the run: when standard output cannot take it, no file is given
  // its name.
  for (const char* program : {"loader", "scroller"})
    c.push_back({"ClosingTextOnAFullDevice",
                 program,
                 {"--headless", "--key-at", "1", "--text", "k.txt", "--wav", "k.wav"},
                 {"k.txt", "k.wav"},
                 stdout_to("/dev/full"),
                 1,
                 Holds::earlier,
                 "cannot write standard output: No space left on device"});
  // Passes that last longer than a render may are refused before anything is written: with a
  // disk of 1000 bytes, a render that began would fail on it.
  c.push_back({"LoopsPastTheLimit",
               "radplay",
               plus({bin("tune.rad"), "--loops", "10000"}, {"--wav", "r.wav"}),
               {"r.wav"},
               disk_of("1000"),
               2,
               Holds::earlier,
               "--loops 10000: a render or play lasts at most 24 hours (86400 s); 534 of 10000 "
               "passes fit in it"});
  c.push_back({"TextOnAFullDevice",
               "loader",
               plus(all_args("1.5"), {"--text", "/dev/full"}),
               {"a.wav", "a.log", "a.vgm", "f35.png", "f70.png", "a.raw"},
               {},
               1,
               Holds::earlier,
               "cannot write /dev/full: No space left on device"});
  // libpng's own complaints go through ours: one line.
  c.push_back(
      {"PngOnAFullDevice",
       "loader",
       {"--headless", "--key-at", "1.5", "--wav", "a.wav", "--opl-log", "a.log", "--vgm", "a.vgm",
        "--text", "a.txt", "--text-raw", "a.raw", "--png", "/dev/full", "--png-at", "0.5"},
       {"a.wav", "a.log", "a.vgm", "a.txt", "a.raw"},
       {},
       1,
       Holds::earlier,
       "cannot write /dev/full: No space left on device"});
  c.push_back({"BusLogOnAFullDevice",
               "loader",
               plus(all_args("1.5"), {"--opl-bus-log", "/dev/full"}),
               kAll,
               {},
               1,
               Holds::earlier,
               "cannot write /dev/full: No space left on device"});
  c.push_back({"LogOnAFullDevice",
               "radplay",
               plus(radplay_args("2"), {"--opl-log", "/dev/full"}),
               {"r.wav", "r.vgm"},
               {},
               3,
               Holds::earlier,
               "cannot write /dev/full: No space left on device"});
  // The runs below would last a day: a write error that were noticed only at the end would
  // show as a run killed after a minute.
  c.push_back({"AFullDisk", "loader", all_args("86400"), kAll, disk_of("150000"), 1, Holds::earlier,
               "No space left on device"});
  c.push_back({"AFullDisk", "radplay", radplay_args("86400"), kRadplay, disk_of("150000"), 3,
               Holds::earlier, "No space left on device"});
  const std::vector<std::string> on_disk = {"disk/a.wav",   "disk/a.log",   "disk/a.vgm",
                                            "disk/f35.png", "disk/f70.png", "disk/a.txt",
                                            "disk/a.raw"};
  c.push_back({"AFullTmpfs",
               "loader",
               {"--headless", "--key-at", "86400", "--wav", "disk/a.wav", "--opl-log", "disk/a.log",
                "--vgm", "disk/a.vgm", "--png", "disk/f%d.png", "--png-at", "0.5,1", "--text",
                "disk/a.txt", "--text-raw", "disk/a.raw"},
               on_disk,
               tmpfs_of("160k"),
               1,
               Holds::earlier,
               "No space left on device"});
  c.push_back({"AFullTmpfs",
               "radplay",
               {bin("tune.rad"), "--seconds", "86400", "--wav", "disk/r.wav", "--opl-log",
                "disk/r.log", "--vgm", "disk/r.vgm"},
               {"disk/r.wav", "disk/r.log", "disk/r.vgm"},
               tmpfs_of("160k"),
               3,
               Holds::earlier,
               "No space left on device"});
  c.push_back({"VgmInAReadOnlyFolder",
               "loader",
               plus(all_args("1.5"), {"--vgm", "disk/a.vgm"}),
               {"a.wav", "a.log", "f35.png", "f70.png", "a.txt", "a.raw", "disk/a.vgm"},
               tmpfs_of("ro"),
               1,
               Holds::earlier,
               "cannot write disk/a.vgm: Read-only file system"});
  c.push_back({"WavInAReadOnlyFolder",
               "radplay",
               plus(radplay_args("2"), {"--wav", "disk/r.wav"}),
               {"r.log", "r.vgm", "disk/r.wav"},
               tmpfs_of("ro"),
               3,
               Holds::earlier,
               "cannot write disk/r.wav: Read-only file system"});
  c.push_back({"LogToAPipeClosedEarly",
               "loader",
               plus(all_args("86400"), {"--opl-log", "/dev/stdout"}),
               {"a.wav", "a.vgm", "f35.png", "f70.png", "a.txt", "a.raw"},
               pipe_closed_after(100),
               1,
               Holds::earlier,
               "cannot write /dev/stdout: Broken pipe"});
  c.push_back({"LogToAPipeClosedEarly",
               "radplay",
               plus(radplay_args("86400"), {"--opl-log", "/dev/stdout"}),
               {"r.wav", "r.vgm"},
               pipe_closed_after(100),
               3,
               Holds::earlier,
               "cannot write /dev/stdout: Broken pipe"});
  c.push_back({"VgmToAPipe",
               "loader",
               plus(all_args("1.5"), {"--vgm", "/dev/stdout"}),
               {"a.wav", "a.log", "f35.png", "f70.png", "a.txt", "a.raw"},
               pipe_closed_after(1 << 30),
               1,
               Holds::earlier,
               "cannot write /dev/stdout: a VGM file is finished by filling in"});
  c.push_back({"VgmInAMissingFolder",
               "loader",
               plus(all_args("1.5"), {"--vgm", "no/a.vgm"}),
               {"a.wav", "a.log", "f35.png", "f70.png", "a.txt", "a.raw"},
               {},
               1,
               Holds::earlier,
               "cannot write no/a.vgm: No such file or directory"});
  if (have_video())
    c.push_back({"AllAndAVideoSignalled", "loader",
                 plus(all_args("86400"), {"--video", "a.mp4", "--video-size", "320x240"}),
                 plus(kAll, {"a.mp4"}), signalled(SIGTERM), 143, Holds::earlier,
                 "stopped by SIGTERM"});
  if (have_video())
    c.push_back({"AllAndAVideoNoFault",
                 "loader",
                 plus(all_args("1.5"), {"--video", "a.mp4", "--video-size", "320x240"}),
                 plus(kAll, {"a.mp4"}),
                 {},
                 0,
                 Holds::whole,
                 ""});
  return c;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.program << " " << c.name; }

class Faults : public test::InFreshDir<::testing::TestWithParam<Case>> {
 protected:
  // Runs the case in dir_ with an earlier file under each name, and checks what is left.
  void check(const Case& c) {
    std::vector<std::string> args = {c.fault.disk_bytes.empty() ? bin(c.program)
                                                                : test_build(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string disk_names;  // the earlier files on the tmpfs, made once it is mounted
    for (const std::string& n : c.names) {
      if (n.rfind(kDisk, 0) == 0) {
        disk_names += " " + n;
      } else {
        std::ofstream(dir_ / n) << earlier_text(n);
      }
    }
    if (!c.fault.tmpfs.empty()) {
      fs::create_directories(dir_ / kDisk);
      const bool read_only = c.fault.tmpfs == "ro";
      const std::string script =
          std::string("set -e; mount -t tmpfs -o size=") + (read_only ? "64k" : c.fault.tmpfs) +
          " tmpfs disk; for n in" + disk_names +
          "; do printf 'earlier %s\\n' \"${n#disk/}\" > \"$n\"; done; " +
          (read_only ? "mount -o remount,ro disk; " : "") +
          "set +e; \"$@\"; code=$?; mkdir disk_after; cp -a disk/. disk_after/; exit $code";
      args.insert(args.begin(), {"unshare", "-rm", "sh", "-c", script, "sh"});
    }
    const Outcome o = run(args, dir_, c.fault);
    std::string left;
    for (const std::string& n : c.names) {
      const bool on_disk = n.rfind(kDisk, 0) == 0;
      const Holds h = on_disk ? holds(dir_ / kDiskAfter, n.substr(5)) : holds(dir_, n);
      left += " " + n + ": " + text_of(h) + ";";
      EXPECT_EQ(h, c.after) << n;
    }
    std::set<std::string> expected(c.names.begin(), c.names.end());
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string n = fs::relative(e.path(), dir_).string();
      if (e.is_directory() || n.rfind(kDisk, 0) == 0) continue;
      if (n.rfind(kDiskAfter, 0) == 0) n = kDisk + n.substr(11);
      if (expected.count(n) == 0) {
        left += " stray " + n + ";";
        ADD_FAILURE() << "left behind: " << n;
      }
    }
    std::printf("[ table    ] %-8s %-24s exit %3d;%s\n", c.program, c.name, o.code, left.c_str());
    EXPECT_EQ(o.code, c.code) << o.err;
    if (*c.message == 0) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
};

// Whether a tmpfs can be mounted here, in a user namespace of our own.
bool can_mount_tmpfs() {
  static const bool can = [] {
    const fs::path dir =
        fs::temp_directory_path() / ("outputs_test_mount_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string command = "unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs \"" +
                                dir.string() + "\"' >/dev/null 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    fs::remove_all(dir);
    return ok;
  }();
  return can;
}

TEST_P(Faults, LeaveAWholeFileOrTheEarlierOneUnderEachName) {
  if (!GetParam().fault.tmpfs.empty() && !can_mount_tmpfs())
    GTEST_SKIP() << "no tmpfs can be mounted here (unshare -rm is not allowed); the full disk is "
                    "still stood in for by the tests' builds";
  check(GetParam());
}

// The programs themselves read no test setting: with a disk of 1000 bytes asked for, each
// writes its files whole, where its tests' build fails as on a full disk.
class TestSettings : public test::InFreshDir<> {};

TEST_F(TestSettings, OnlyTheTestsBuildsReadThem) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
      {"loader", {"--headless", "--key-at", "0.5", "--wav", "a.wav", "--text", "a.txt"}},
      {"radplay", {bin("tune.rad"), "--seconds", "1", "--wav", "a.wav", "--vgm", "a.vgm"}},
      {"opl2render", {captures()("second.log"), "-o", "a.wav", "--vgm", "a.vgm"}}};
  for (const auto& [program, args] : runs) {
    for (const bool released : {true, false}) {
      std::vector<std::string> argv = {released ? bin(program) : test_build(program)};
      argv.insert(argv.end(), args.begin(), args.end());
      const Outcome o = run(argv, dir_, disk_of("1000"));
      EXPECT_EQ(o.code, released                            ? 0
                        : std::string(program) == "radplay" ? 3
                                                            : 1)
          << program << (released ? "" : " (tests' build)") << ": " << o.err;
      EXPECT_EQ(holds(dir_, "a.wav"), released ? Holds::whole : Holds::absent) << program;
      if (!released) {
        EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
      }
      for (const std::string& f : files()) std::filesystem::remove(dir_ / f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, Faults, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.program) + "_" + info.param.name;
                         });

}  // namespace
