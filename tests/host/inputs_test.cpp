// What a user hands the programs, through the real programs, in tables of cases that each print
// the line of what came of them:
//
// - no output replaces an input: the advert file, the tune it names, a module, a capture,
//   standard input when it is a file; each such run is refused with exit code 2 and the input
//   is left as it was;
// - a wait for a file (a FIFO that no one writes or reads, a pipe that no one writes or reads)
//   ends at HUP, INT, QUIT or TERM with 128 + its number, and leaves no file; the signal is sent
//   once the program is known to wait (it sleeps in the kernel in a poll, or in the old builds'
//   open or read of the FIFO or the pipe), and the line gives the time it took to end;
// - HUP, INT and QUIT that a program was started with ignored stay ignored;
// - messages quote names and texts as a person can trust them, with the system's reason, the
//   true size, and one thing counted in the singular.
//
// OUTPUTS_TEST_BIN names another build's programs, to see what that build does in each case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using test::bin;
using test::slurp;

// --- Running a program ----------------------------------------------------------------------

struct RunSetup {
  std::string stdin_file;    // standard input read from this file of the run's folder
  bool stdin_pipe = false;   // standard input a pipe that no one writes
  std::string stdout_file;   // standard output appended to this file of the run's folder
  bool stdout_pipe = false;  // standard output a pipe that no one reads
  std::vector<int> ignored;  // signals the program is started with ignored
  std::vector<int> signals;  // sent in this order once the program waits
};

struct Outcome {
  int code = -1;      // -1: ended by a signal, or killed (see run())
  int killed_by = 0;  // the signal that ended it, when one did
  std::string err;
  bool waited = false;  // it was seen waiting before the signals were sent
  double ms_to_end = 0;
};

// Whether the process sleeps in a wait for a file: a poll, or the open or read of a FIFO or a
// pipe, or a write into a full one.
bool waits_for_a_file(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(in, where);
  for (const char* wait : {"poll", "wait_for_partner", "pipe_read", "pipe_write", "pipe_wait"})
    if (where.find(wait) != std::string::npos) return true;
  return false;
}

Outcome run(const std::vector<std::string>& args, const fs::path& dir, const RunSetup& setup) {
  Outcome o;
  int err_pipe[2], in_pipe[2], out_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return o;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const int s : setup.ignored) signal(s, SIG_IGN);
    dup2(err_pipe[1], STDERR_FILENO);
    const int in = setup.stdin_pipe            ? in_pipe[0]
                   : !setup.stdin_file.empty() ? open(setup.stdin_file.c_str(), O_RDONLY)
                                               : open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    const int out = setup.stdout_pipe ? out_pipe[1]
                    : !setup.stdout_file.empty()
                        ? open(setup.stdout_file.c_str(), O_WRONLY | O_APPEND)
                        : open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    for (int fd : {err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
      close(fd);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The ends that stay open in this process: standard input's writer, standard output's
  // reader, neither ever used.
  for (int fd : {err_pipe[1], in_pipe[0], out_pipe[1]}) close(fd);
  const auto start = std::chrono::steady_clock::now();
  auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  };
  auto signalled_at = start;
  if (!setup.signals.empty()) {
    while (!(o.waited = waits_for_a_file(pid)) && since(start) < 10000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    signalled_at = std::chrono::steady_clock::now();
    for (const int s : setup.signals) kill(pid, s);
  }
  char buf[4096];
  for (;;) {
    pollfd p{err_pipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(err_pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      o.err.append(buf, static_cast<std::size_t>(n));
    }
    // A run that a signal does not end is ended after 10 s; one without a signal after 60 s.
    if (since(signalled_at) > (setup.signals.empty() ? 60000 : 10000)) {
      kill(-pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  o.ms_to_end = since(signalled_at);
  for (int fd : {err_pipe[0], in_pipe[1], out_pipe[0]}) close(fd);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.killed_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return o;
}

const char* name_of(int signal) {
  return signal == SIGHUP    ? "SIGHUP"
         : signal == SIGINT  ? "SIGINT"
         : signal == SIGQUIT ? "SIGQUIT"
         : signal == SIGTERM ? "SIGTERM"
                             : "SIGKILL";
}

// How a run ended, for the table: "exit 143", or "killed by SIGTERM" (a program that left the
// signal to the system), or "killed by SIGKILL" (one that a minute or 10 s did not end).
std::string ending(const Outcome& o) {
  char text[40];
  if (o.killed_by != 0) {
    std::snprintf(text, sizeof text, "killed by %s", name_of(o.killed_by));
  } else {
    std::snprintf(text, sizeof text, "exit %3d", o.code);
  }
  return text;
}

// --- The files of a run ---------------------------------------------------------------------

std::string tune_bytes() { return slurp(bin("tune.rad")); }

// What a file of a case is made of: "fifo", "tune" (the loader's module), "capture" (a second
// of a register log), "vgm-sn76489" (a VGM file with one command for another chip), a link
// ("->TARGET"), or the text itself.
void make(const fs::path& dir, const std::string& name, const std::string& what) {
  const fs::path p = dir / name;
  fs::create_directories(p.parent_path());
  if (what == "fifo") {
    mkfifo(p.c_str(), 0644);
  } else if (what == "folder") {
    fs::create_directories(p);
  } else if (what.rfind("->", 0) == 0) {
    fs::create_symlink(what.substr(2), p);
  } else {
    std::string bytes = what;
    if (what == "tune") bytes = tune_bytes();
    if (what == "capture") bytes = "0 01 20\n0 A0 98\n0 B0 31\nEND 49716\n";
    if (what == "vgm-sn76489") {
      bytes.assign(0x80, '\0');
      auto set32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
      };
      bytes.replace(0, 4, "Vgm ");
      set32(0x08, 0x151);
      set32(0x34, 0x80 - 0x34);
      set32(0x50, 3579545);
      bytes += std::string("\x50\x9F\x5A\xA0\x98\x62\x66", 7);
      set32(0x04, static_cast<std::uint32_t>(bytes.size() - 4));
    }
    std::ofstream(p, std::ios::binary) << bytes;
  }
}

// The folder's files and what they hold (a FIFO or a link as such), for finding what a run
// replaced or left behind.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      m[name] = "->" + fs::read_symlink(e.path()).string();
    } else if (e.is_fifo()) {
      m[name] = "fifo";
    } else if (e.is_regular_file()) {
      m[name] = slurp(e.path());
    } else if (e.is_directory()) {
      m[name] = "folder";
    }
  }
  return m;
}

// What became of the files: "kept" when every one holds what it held and no other is there,
// else each that changed, appeared or went.
std::string what_became(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end())
      out += " " + name + " removed;";
    else if (it->second != bytes)
      out += " " + name + " replaced;";
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) out += " " + name + " left;";
  return out.empty() ? " kept" : out;
}

bool have_dos() { return fs::exists(fs::path(TEST_BINARY_DIR) / "dos" / "LOADER.COM"); }

// --- No output replaces an input ------------------------------------------------------------

struct InputCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // made before the run (make())
  RunSetup setup;
  const char* message;  // the one line on standard error
};

RunSetup stdin_from(const char* file) {
  RunSetup s;
  s.stdin_file = file;
  return s;
}
RunSetup stdout_appended_to(const char* file) {
  RunSetup s;
  s.stdout_file = file;
  return s;
}

std::vector<InputCase> input_cases() {
  const std::vector<std::string> headless = {"--headless", "--key-at", "1"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = headless;
    a.insert(a.begin(), more.begin(), more.begin() + 2);
    a.insert(a.end(), more.begin() + 2, more.end());
    return a;
  };
  const std::pair<std::string, std::string> advert = {"a.toml", "# an advert\n"};
  std::vector<InputCase> c = {
      {"AdvertAsText",
       "loader",
       with({"--advert", "a.toml", "--text", "a.toml"}),
       {advert},
       {},
       "loader: the advert file and --text name the same file: a.toml"},
      {"AdvertAsWav",
       "loader",
       with({"--advert", "a.toml", "--wav", "a.toml"}),
       {advert},
       {},
       "loader: the advert file and --wav name the same file: a.toml"},
      {"AdvertAsLog",
       "loader",
       with({"--advert", "a.toml", "--opl-log", "./a.toml"}),
       {advert},
       {},
       "loader: the advert file and --opl-log name the same file: ./a.toml"},
      {"AdvertAsText",
       "scroller",
       with({"--advert", "a.toml", "--text", "a.toml"}),
       {advert},
       {},
       "scroller: the advert file and --text name the same file: a.toml"},
      {"AdvertThroughALink",
       "loader",
       with({"--advert", "a.toml", "--text-raw", "l.toml"}),
       {advert, {"l.toml", "->a.toml"}},
       {},
       "loader: the advert file and --text-raw name the same file: l.toml"},
      {"AdvertOnStandardInput",
       "loader",
       with({"--advert", "/dev/stdin", "--text", "a.toml"}),
       {advert},
       stdin_from("a.toml"),
       "loader: the advert file and --text name the same file: a.toml"},
      {"TuneAsVgm",
       "loader",
       with({"--advert", "t.toml", "--vgm", "g.rad"}),
       {{"t.toml", "tune = \"g.rad\"\n"}, {"g.rad", "tune"}},
       {},
       "loader: the tune and --vgm name the same file: g.rad"},
      {"TuneAsAFrame",
       "loader",
       with({"--advert", "t.toml", "--png", "f%d.png", "--png-at", "0.5,1"}),
       {{"t.toml", "tune = \"f35.png\"\n"}, {"f35.png", "tune"}},
       {},
       "loader: the tune and --png name the same file: f35.png"},
      {"StandardInputAsWav",
       "radplay",
       {"-", "--wav", "r.rad"},
       {{"r.rad", "tune"}},
       stdin_from("r.rad"),
       "radplay: standard input and --wav name the same file: r.rad"},
      {"ModuleAsVgm",
       "radplay",
       {"r.rad", "--vgm", "./r.rad"},
       {{"r.rad", "tune"}},
       {},
       "radplay: the module and --vgm name the same file: ./r.rad"},
      {"StandardInputAsOut",
       "opl2render",
       {"-", "-o", "s.log"},
       {{"s.log", "capture"}},
       stdin_from("s.log"),
       "opl2render: standard input and -o name the same file: s.log"},
      {"CaptureAsLog",
       "opl2render",
       {"s.log", "--opl-log", "s.log"},
       {{"s.log", "capture"}},
       {},
       "opl2render: the capture and --opl-log name the same file: s.log"},
      {"CaptureAsStandardOutput",
       "opl2render",
       {"s.log"},
       {{"s.log", "capture"}},
       stdout_appended_to("s.log"),
       "opl2render: the capture and standard output name the same file: /dev/stdout"},
  };
  if (have_dos())
    c.push_back({"TuneAsAProgram",
                 "advert",
                 {"t.toml", "--dos", "d"},
                 {{"t.toml", "tune = \"d/LOADER.COM\"\n"}, {"d/LOADER.COM", "tune"}},
                 {},
                 "advert: the tune and --dos name the same file: d/LOADER.COM"});
  return c;
}

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.program << " " << c.name; }

class Inputs : public test::InFreshDir<::testing::TestWithParam<InputCase>> {};

TEST_P(Inputs, AreNeverReplacedByAnOutput) {
  const InputCase& c = GetParam();
  for (const auto& [name, what] : c.files) make(dir_, name, what);
  const std::map<std::string, std::string> before = contents(dir_);
  std::vector<std::string> args = {bin(c.program)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome o = run(args, dir_, c.setup);
  const std::string became = what_became(before, contents(dir_));
  std::printf("[ table    ] %-10s %-24s exit %3d;%s\n", c.program, c.name, o.code, became.c_str());
  EXPECT_EQ(o.code, 2) << o.err;
  EXPECT_EQ(o.err, std::string(c.message) + "\n");
  EXPECT_EQ(became, " kept");
}

INSTANTIATE_TEST_SUITE_P(Runs, Inputs, ::testing::ValuesIn(input_cases()),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                           return std::string(info.param.program) + "_" + info.param.name;
                         });

// --- A wait for a file ends at a signal -----------------------------------------------------

struct WaitCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  RunSetup setup;
  bool names_outputs;  // then a line says that no file was written
};

RunSetup stdin_pipe() {
  RunSetup s;
  s.stdin_pipe = true;
  return s;
}
RunSetup stdout_pipe() {
  RunSetup s;
  s.stdout_pipe = true;
  return s;
}

std::vector<WaitCase> wait_cases() {
  const std::pair<std::string, std::string> fifo = {"f", "fifo"};
  return {
      {"ModuleFifo", "radplay", {"f", "--info"}, {fifo}, {}, false},
      {"ModuleFifoToRender", "radplay", {"f", "--wav", "r.wav"}, {fifo}, {}, true},
      {"ModuleOnAQuietPipe", "radplay", {"/dev/stdin", "--info"}, {}, stdin_pipe(), false},
      {"ModuleOnStandardInput", "radplay", {"-", "--info"}, {}, stdin_pipe(), false},
      {"AdvertFifo", "loader", {"--advert", "f", "--headless"}, {fifo}, {}, false},
      {"AdvertFifo", "scroller", {"--advert", "f", "--headless"}, {fifo}, {}, false},
      {"TuneFifo",
       "loader",
       {"--advert", "t.toml", "--headless"},
       {fifo, {"t.toml", "tune = \"f\"\n"}},
       {},
       false},
      {"AdvertFifo", "advert", {"f", "--dos", "d"}, {fifo}, {}, false},
      {"CaptureFifo", "opl2render", {"f", "-o", "c.wav"}, {fifo}, {}, true},
      {"CaptureOnStandardInput", "opl2render", {"-", "-o", "c.wav"}, {}, stdin_pipe(), true},
      {"TextToAFifo",
       "loader",
       {"--headless", "--key-at", "1", "--text", "o"},
       {{"o", "fifo"}},
       {},
       true},
      {"LogToAPipeUnread",
       "loader",
       {"--headless", "--key-at", "86400", "--opl-log", "/dev/stdout"},
       {},
       stdout_pipe(),
       true},
      {"LogToAPipeUnread",
       "radplay",
       {bin("tune.rad"), "--seconds", "86400", "--opl-log", "/dev/stdout"},
       {},
       stdout_pipe(),
       true},
      {"SoundToAPipeUnread",
       "opl2render",
       {"s.log"},
       {{"s.log", "0 01 20\nEND 4295454000\n"}},
       stdout_pipe(),
       true},
  };
}

struct Signalled {
  WaitCase run;
  int signal;
};

std::vector<Signalled> signalled_cases() {
  std::vector<Signalled> all;
  for (const WaitCase& c : wait_cases())
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) all.push_back({c, s});
  return all;
}

void PrintTo(const Signalled& c, std::ostream* out) {
  *out << c.run.program << " " << c.run.name << " " << strsignal(c.signal);
}

class Waits : public test::InFreshDir<::testing::TestWithParam<Signalled>> {};

TEST_P(Waits, EndAtASignalWithTheShellsCode) {
  const WaitCase& c = GetParam().run;
  const int signal = GetParam().signal;
  for (const auto& [name, what] : c.files) make(dir_, name, what);
  const std::map<std::string, std::string> before = contents(dir_);
  std::vector<std::string> args = {bin(c.program)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunSetup setup = c.setup;
  setup.signals = {signal};
  const Outcome o = run(args, dir_, setup);
  const std::string became = what_became(before, contents(dir_));
  std::printf("[ table    ] %-10s %-22s %-7s %s in %6.1f ms;%s\n", c.program, c.name,
              name_of(signal), ending(o).c_str(), o.ms_to_end, became.c_str());
  EXPECT_TRUE(o.waited);
  EXPECT_EQ(o.code, 128 + signal) << o.err;
  EXPECT_EQ(o.err, c.names_outputs ? std::string(c.program) + ": stopped by " + name_of(signal) +
                                         "; no file was written\n"
                                   : "");
  EXPECT_EQ(became, " kept");
}

INSTANTIATE_TEST_SUITE_P(Runs, Waits, ::testing::ValuesIn(signalled_cases()),
                         [](const ::testing::TestParamInfo<Signalled>& info) {
                           return std::string(info.param.run.program) + "_" + info.param.run.name +
                                  "_" + name_of(info.param.signal);
                         });

// A shell starts a background job with INT and QUIT ignored, nohup a command with HUP ignored:
// those stay ignored, and the TERM sent after them is what ends the run.
class IgnoredSignals : public test::InFreshDir<> {};

TEST_F(IgnoredSignals, StayIgnored) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::vector<int> ignored;
  } cases[] = {
      {"radplay", {"f", "--info"}, {SIGINT, SIGQUIT}},
      {"loader", {"--advert", "f", "--headless"}, {SIGINT, SIGQUIT}},
      {"opl2render", {"f", "-o", "c.wav"}, {SIGHUP}},
      {"loader", {"--advert", "f", "--headless"}, {SIGHUP}},
  };
  make(dir_, "f", "fifo");
  for (const auto& c : cases) {
    std::vector<std::string> args = {bin(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunSetup setup;
    setup.ignored = c.ignored;
    setup.signals = c.ignored;
    setup.signals.push_back(SIGTERM);
    const Outcome o = run(args, dir_, setup);
    std::string ignored;
    for (const int s : c.ignored) ignored += std::string(" ") + name_of(s);
    std::printf("[ table    ] %-10s ignoring%-16s %s\n", c.program, ignored.c_str(),
                ending(o).c_str());
    EXPECT_TRUE(o.waited) << c.program;
    EXPECT_EQ(o.code, 128 + SIGTERM) << c.program << ignored << ": " << o.err;
  }
}

// --- Messages -------------------------------------------------------------------------------

struct MessageCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  int code;
  std::string message;  // standard error, whole
};

std::vector<MessageCase> message_cases() {
  const std::string big(200000, 'R');
  return {
      {"ATuneNameOfControls",
       "loader",
       {"--advert", "t.toml", "--headless"},
       {{"t.toml", "tune = \"a\\nb\\u001b[31m.rad\"\n"}},
       1,
       "loader: t.toml:1:8: tune: cannot read 'a\\nb\\x1B[31m.rad': No such file or directory\n"},
      {"AKeyOfControls",
       "loader",
       {"--advert", "t.toml", "--headless"},
       {{"t.toml", "\"\\u001b[2J\" = 1\n"}},
       1,
       "loader: t.toml:1:1: unknown key '\\x1B[2J' (an advert has name, letters, strip, "
       "banner, message, closing, ball_colour, strip_colour, line_colour, message_colour and "
       "tune)\n"},
      {"AFileNameOfControls",
       "radplay",
       {"x\x1b[31m\r.rad", "--info"},
       {},
       1,
       "radplay: x\\x1B[31m\\r.rad: No such file or directory\n"},
      {"AFileNameOfControls",
       "opl2render",
       {"a\nb.dro", "-o", "c.wav"},
       {},
       1,
       "opl2render: a\\nb.dro: No such file or directory\n"},
      {"AFileNameOfControls",
       "advert",
       {"a\x1b[2J\xe2\x80\xae.toml", "--dos", "d"},
       {},
       1,
       "a\\x1B[2J\\u202E.toml: cannot read: No such file or directory\n"},
      {"ATuneThatIsAFolder",
       "loader",
       {"--advert", "t.toml", "--headless"},
       {{"t.toml", "tune = \"somedir\"\n"}, {"somedir", "folder"}},
       1,
       "loader: t.toml:1:8: tune: cannot read 'somedir': Is a directory\n"},
      {"AModuleThatIsAFolder", "radplay", {".", "--info"}, {}, 1, "radplay: .: Is a directory\n"},
      {"ATuneTooLong",
       "loader",
       {"--advert", "t.toml", "--headless"},
       {{"t.toml", "tune = \"big.rad\"\n"}, {"big.rad", big}},
       1,
       "loader: t.toml:1:8: tune 'big.rad': too big for a module: 200000 bytes, at most "
       "65535\n"},
      {"ATuneWithoutEnd",
       "loader",
       {"--advert", "t.toml", "--headless"},
       {{"t.toml", "tune = \"/dev/zero\"\n"}},
       1,
       "loader: t.toml:1:8: tune '/dev/zero': too big for a module: more than 65535 bytes\n"},
      {"AModuleWithoutEnd",
       "radplay",
       {"/dev/zero", "--info"},
       {},
       1,
       "radplay: /dev/zero: too big for a module: more than 65535 bytes\n"},
      {"AModuleOfOneByte",
       "radplay",
       {"one.rad", "--info"},
       {{"one.rad", "R"}},
       1,
       "radplay: one.rad: file of 1 byte ends inside the 18-byte header at offset 1 (0001h)\n"},
      {"OneCommandSkipped",
       "opl2render",
       {"one.vgm", "-o", "c.wav"},
       {{"one.vgm", "vgm-sn76489"}},
       0,
       "opl2render: one.vgm: 1 command for other chips skipped (SN76489 1)\n"},
  };
}

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.program << " " << c.name; }

class Messages : public test::InFreshDir<::testing::TestWithParam<MessageCase>> {};

TEST_P(Messages, QuoteWhatTheyNameAsItIs) {
  const MessageCase& c = GetParam();
  for (const auto& [name, what] : c.files) make(dir_, name, what);
  std::vector<std::string> args = {bin(c.program)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome o = run(args, dir_, {});
  std::printf("[ table    ] %-10s %-20s exit %3d; %s", c.program, c.name, o.code,
              o.err.empty() ? "\n" : o.err.c_str());
  EXPECT_EQ(o.code, c.code);
  EXPECT_EQ(o.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(Runs, Messages, ::testing::ValuesIn(message_cases()),
                         [](const ::testing::TestParamInfo<MessageCase>& info) {
                           return std::string(info.param.program) + "_" + info.param.name;
                         });

}  // namespace
