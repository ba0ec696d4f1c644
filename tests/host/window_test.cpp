// The window host: where the picture goes, the PC keystrokes of host keys, and tiny programs run
// end to end under SDL's dummy video and audio drivers (keys, signals, sound, exit codes, the
// closing text).
#ifdef WITH_WINDOW_HOST

#include "host/sdl/window_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/keyboard.h"
#include "host/sdl/layout.h"
#include "host/sdl/scaler.h"
#include "pc/pc.h"
#include "tests/support/test_dir.h"

namespace {

TEST(WindowLayout, PictureIsTheLargestCentred4By3Rectangle) {
  struct Case {
    int w, h;
    host::Rect expected;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},   {1920, 1080, {240, 0, 1440, 1080}},
      {800, 800, {0, 100, 800, 600}}, {1001, 750, {0, 0, 1000, 750}},
      {321, 200, {27, 0, 267, 200}},  {1, 1, {0, 0, 1, 1}},
      {0, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::picture_rect(c.w, c.h), c.expected) << c.w << "x" << c.h;
  }
}

TEST(WindowLayout, SharpPrescaleIsTheLargestWholeMultipleThatFits) {
  EXPECT_EQ(host::sharp_prescale({240, 0, 1440, 1080}), (host::Prescale{4, 5}));
  EXPECT_EQ(host::sharp_prescale({0, 0, 960, 720}), (host::Prescale{3, 3}));
  EXPECT_EQ(host::sharp_prescale({0, 0, 319, 239}), (host::Prescale{1, 1}));  // never below 1
}

TEST(WindowLayout, DefaultScaleLeavesRoomOnTheDisplay) {
  EXPECT_EQ(host::default_window_scale(1920, 1080), 3);
  EXPECT_EQ(host::default_window_scale(1280, 720), 2);
  EXPECT_EQ(host::default_window_scale(3840, 2160), 7);
  EXPECT_EQ(host::default_window_scale(300, 200), 1);
}

TEST(CpuScaler, TapsMixOnlyNeighboursAndClampAtTheEdges) {
  using host::AxisTap;
  using host::Filter;
  // Linear from 2 to 4 pixels: texel centres at 0.25 and 0.75 of the way, edges clamped.
  EXPECT_EQ(host::axis_taps(2, 4, Filter::linear),
            (std::vector<AxisTap>{{0, 0, 0}, {0, 1, 64}, {0, 1, 192}, {1, 1, 0}}));
  for (Filter f : {Filter::nearest, Filter::sharp, Filter::linear}) {
    for (auto [source, output] : {std::pair{320, 960}, {200, 720}, {200, 199}, {320, 1}}) {
      const auto taps = host::axis_taps(source, output, f);
      ASSERT_EQ(taps.size(), static_cast<std::size_t>(output));
      for (int o = 0; o < output; ++o) {
        const AxisTap& t = taps[o];
        EXPECT_LT(t.s1, source);
        EXPECT_TRUE(t.w == 0 ? t.s1 == t.s0 : t.s1 == t.s0 + 1) << o;
        if (o > 0) {
          EXPECT_GE(t.s0, taps[o - 1].s0) << o;  // in order
        }
      }
    }
  }
}

TEST(CpuScaler, SharpIsNearestAtWholeMultiplesAndMixesOnlyAtBoundaries) {
  using host::Filter;
  const auto whole = host::axis_taps(320, 960, Filter::sharp);
  EXPECT_EQ(whole, host::axis_taps(320, 960, Filter::nearest));
  const auto taps = host::axis_taps(200, 720, Filter::sharp);  // 3x, then 600 -> 720
  int mixed = 0;
  for (const auto& t : taps) mixed += t.w != 0;
  EXPECT_GT(mixed, 0);
  // 600 -> 720 lands 1.2 output rows on each of the 199 boundaries between source rows.
  EXPECT_LE(mixed, 2 * 199);
  int linear_mixed = 0;
  for (const auto& t : host::axis_taps(200, 720, Filter::linear)) linear_mixed += t.w != 0;
  EXPECT_GT(linear_mixed, 2 * mixed);
}

TEST(CpuScaler, ScalesThroughThePaletteIntoPitchedRows) {
  std::vector<std::uint8_t> pixels(64000);
  for (int i = 0; i < 64000; ++i) pixels[i] = (i % 320) & 1;  // columns: black, white, ...
  std::uint32_t palette[256] = {0xFF000000u, 0xFFFFFFFFu};
  host::Scaler scaler;
  scaler.configure(960, 720, host::Filter::sharp);
  const int pitch = 1000;  // wider than the picture: the gap is left alone
  std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch) * 720, 0x12345678u);
  scaler.scale(pixels.data(), palette, out.data(), pitch);
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 960; ++x) {
      ASSERT_EQ(out[y * pitch + x], (x / 3) & 1 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
    }
    ASSERT_EQ(out[y * pitch + 960], 0x12345678u);
  }
  // A second frame with the colours swapped: no row is left over from the first.
  std::swap(palette[0], palette[1]);
  scaler.scale(pixels.data(), palette, out.data(), pitch);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[719 * pitch + 3], 0xFF000000u);
}

TEST(Keyboard, KeysGiveTheBiosKeystrokes) {
  struct Case {
    SDL_Scancode key;
    std::uint16_t mod;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {SDL_SCANCODE_A, KMOD_NONE, 0x1E61},
      {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
      {SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
      {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},
      {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E03},  // Ctrl-C
      {SDL_SCANCODE_Z, KMOD_LALT, 0x2C00},
      {SDL_SCANCODE_Q, KMOD_RALT, 0x1000},
      {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
      {SDL_SCANCODE_RETURN, KMOD_LCTRL, 0x1C0A},
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
      {SDL_SCANCODE_SPACE, KMOD_NONE, 0x3920},
      {SDL_SCANCODE_1, KMOD_LSHIFT, 0x0221},
      {SDL_SCANCODE_2, KMOD_LCTRL, 0x0300},
      {SDL_SCANCODE_0, KMOD_LALT, 0x8100},
      {SDL_SCANCODE_CAPSLOCK, KMOD_CAPS, 0},  // no caps changes the caps
      {SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, 0x0E7F},
      {SDL_SCANCODE_UP, KMOD_NONE, 0x4800},
      {SDL_SCANCODE_LEFT, KMOD_LCTRL, 0x7300},
      {SDL_SCANCODE_DELETE, KMOD_NONE, 0x5300},
      {SDL_SCANCODE_F1, KMOD_NONE, 0x3B00},
      {SDL_SCANCODE_F1, KMOD_LSHIFT, 0x5400},
      {SDL_SCANCODE_F10, KMOD_LCTRL, 0x6700},
      {SDL_SCANCODE_F10, KMOD_LALT, 0x7100},
      {SDL_SCANCODE_KP_7, KMOD_NUM, 0x4737},
      {SDL_SCANCODE_KP_7, KMOD_NONE, 0x4700},
      {SDL_SCANCODE_KP_7, KMOD_NUM | KMOD_LSHIFT, 0x4700},
      {SDL_SCANCODE_KP_5, KMOD_NONE, 0},
      {SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, 0x352F},
      {SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0x1C0D},
      // Modifiers and locks alone are no keystroke; nor are the enhanced-only keys.
      {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0},
      {SDL_SCANCODE_RCTRL, KMOD_RCTRL, 0},
      {SDL_SCANCODE_LALT, KMOD_LALT, 0},
      {SDL_SCANCODE_LGUI, KMOD_LGUI, 0},
      {SDL_SCANCODE_CAPSLOCK, KMOD_NONE, 0},
      {SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, 0},
      {SDL_SCANCODE_F11, KMOD_NONE, 0},
      {SDL_SCANCODE_UP, KMOD_LALT, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::pc_keystroke(c.key, c.mod), c.expected)
        << SDL_GetScancodeName(c.key) << " mod " << std::hex << c.mod;
  }
}

// --- Tiny programs under the window host. Each one ends by itself within a few emulated
// seconds, so a fault shows as a wrong result, not a hung test.

struct Script {
  std::vector<std::uint16_t> keys;  // the keystrokes the program read
  bool exit_proc_ran = false;
  std::vector<SDL_Event> events_to_push;    // put into SDL's queue by the program
  int raise_sigint = 0;                     // the program raises SIGINT once per key it reads,
                                            // 250 ms apart: one press each,
  bool raise_sigint_twice_at_once = false;  // ... or two at its start: one press,
  bool raise_sigterm = false;               // ... or SIGTERM at its start
  int keys_wanted = 0;
  bool play_note = false;
  bool end_in_text_mode = false;
};
Script run;

void record_exit() { run.exit_proc_ran = true; }

bool wait_key(double seconds) {
  const pc::Time deadline = pc::now() + pc::ms_to_time(seconds * 1000);
  while (!pc::bios_key_waiting()) {
    if (pc::now() > deadline) return false;
    pc::busy_wait_us(1000);
  }
  return true;
}

void opl(std::uint8_t reg, std::uint8_t value) {
  pc::out8(0x388, reg);
  pc::busy_wait_us(4);
  pc::out8(0x389, value);
  pc::busy_wait_us(23);
}

void test_program() {
  pc::set_exit_proc(pc::far_proc(record_exit));
  pc::bios_set_mode(0x13);
  for (int y = 0; y < 200; ++y) pc::fill(pc::kVgaPage + 320 * y, static_cast<std::uint8_t>(y), 320);
  if (run.play_note) {
    // One sine tone on channel 0: carrier at full level, a held envelope, key on.
    const std::uint8_t writes[][2] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00},
                                      {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x00}, {0x83, 0x00},
                                      {0xC0, 0x01}, {0xA0, 0x41}, {0xB0, 0x32}};
    for (const auto& w : writes) opl(w[0], w[1]);
  }
  for (SDL_Event& e : run.events_to_push) SDL_PushEvent(&e);
  if (run.raise_sigterm) raise(SIGTERM);
  if (run.raise_sigint_twice_at_once) {
    raise(SIGINT);
    raise(SIGINT);
  }
  for (int i = 0; i < run.keys_wanted; ++i) {
    if (!wait_key(5)) pc::halt(99);
    run.keys.push_back(pc::bios_read_key());
    if (i > 0 && i < run.raise_sigint) pc::busy_wait_us(250000);  // paced: 250 ms of the wall's
    if (i < run.raise_sigint) raise(SIGINT);
  }
  pc::busy_wait_us(300000);                                     // a little while in mode 13h, paced
  if (pc::bios_key_waiting()) pc::halt(98);                     // no keystroke beyond those wanted
  if (run.raise_sigint > 1 || run.raise_sigterm) pc::halt(97);  // the halt should have come
  if (run.end_in_text_mode) {
    pc::bios_set_mode(0x03);
    const char text[] = "window ok";
    for (int i = 0; text[i] != 0; ++i) pc::poke8(pc::kTextScreen + 2 * i, text[i]);
    pc::poke16(pc::kBiosData + 0x50, 1 << 8);  // the cursor on the next row
  }
  pc::halt(42);
}

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    run = Script{};
    options_.nosound = true;
  }
  int start() {
    const auto t0 = std::chrono::steady_clock::now();
    const int code = host::run_window({"window_test", [] {}, test_program}, options_);
    wall_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return code;
  }
  static SDL_Event key_down(SDL_Scancode key, std::uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = key;
    e.key.keysym.mod = mod;
    return e;
  }
  host::Options options_;
  double wall_seconds_ = 0;
};

TEST_F(WindowRun, EndsWithTheProgramsExitCodePacedToTheWallClock) {
  EXPECT_EQ(start(), 42);
  EXPECT_TRUE(run.exit_proc_ran);
  // 0.3 s of emulated time take at least that long on the wall clock.
  EXPECT_GE(wall_seconds_, 0.29);
}

TEST_F(WindowRun, KeysAndTheClosedWindowReachTheKeyboardBuffer) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  run.events_to_push = {key_down(SDL_SCANCODE_A, KMOD_LSHIFT),
                        key_down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT),  // a modifier alone
                        key_down(SDL_SCANCODE_RETURN, KMOD_LALT),    // the host's own hotkey
                        key_down(SDL_SCANCODE_RETURN, KMOD_LALT),    // ... toggled back
                        key_down(SDL_SCANCODE_KP_ENTER, KMOD_NONE),
                        quit};
  run.keys_wanted = 3;
  EXPECT_EQ(start(), 42);
  EXPECT_EQ(run.keys, (std::vector<std::uint16_t>{0x1E41, 0x1C0D, 0x011B}));
}

TEST_F(WindowRun, CtrlCIsAKeystrokeThenASecondEndsTheProgram) {
  run.keys_wanted = 3;  // the third never comes: the second press halts the program
  run.raise_sigint = 2;
  run.events_to_push = {key_down(SDL_SCANCODE_X, KMOD_NONE)};
  EXPECT_EQ(start(), 130);
  EXPECT_EQ(run.keys, (std::vector<std::uint16_t>{0x2D78, 0x2E03}));
  EXPECT_TRUE(run.exit_proc_ran);
}

TEST_F(WindowRun, TwoSigintsAtOnceAreOnePressAndTheProgramEndsItsOwnWayWithTheCodeOfCtrlC) {
  run.keys_wanted = 1;
  run.raise_sigint_twice_at_once = true;
  EXPECT_EQ(start(), 130);
  EXPECT_EQ(run.keys, (std::vector<std::uint16_t>{0x2E03}));  // one keystroke, and no halt
  EXPECT_TRUE(run.exit_proc_ran);
}

TEST_F(WindowRun, SigtermEndsTheProgramThroughTheExitChain) {
  run.raise_sigterm = true;
  run.keys_wanted = 1;
  EXPECT_EQ(start(), 143);
  EXPECT_TRUE(run.exit_proc_ran);
  EXPECT_TRUE(run.keys.empty());
}

TEST_F(WindowRun, PrintsTheClosingTextOnceTheWindowIsClosed) {
  run.end_in_text_mode = true;
  options_.nosound = false;  // the dummy audio device: the sound path runs too
  ::testing::internal::CaptureStdout();
  const int code = start();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 42);
  EXPECT_EQ(out, "window ok\n");  // not a terminal: plain text
}

TEST_F(WindowRun, AClosingTextThatCannotBeWrittenIsAnErrorNamingTheReason) {
  run.end_in_text_mode = true;
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, STDOUT_FILENO);
  close(full);
  ::testing::internal::CaptureStderr();
  const int code = start();
  const std::string err = ::testing::internal::GetCapturedStderr();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(code, 42);  // the program's own code stands; a run that ended with 0 gives 1
  EXPECT_EQ(err, "window_test: cannot write standard output: No space left on device\n");

  options_.quiet = true;  // --quiet: nothing is printed, so nothing fails
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(start(), 42);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(WindowRun, WithoutADisplaySaysSoAndSuggestsHeadless) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  ::testing::internal::CaptureStderr();
  const int code = start();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("--headless"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
}

// The volume reaches the samples: SDL's disk audio driver writes what the device plays to a
// file, which holds the tone at full volume and silence at volume 0.
TEST_F(WindowRun, VolumeScalesTheSoundThatReachesTheDevice) {
  // One file per process: several checkouts may run their suites at once.
  const std::string path =
      testing::TempDir() + "window_test_audio." + std::to_string(getpid()) + ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  run.play_note = true;
  options_.nosound = false;
  auto peak_of_run = [&](int volume) {
    options_.volume = volume;
    EXPECT_EQ(start(), 42);
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    int peak = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      std::int16_t s;
      std::memcpy(&s, bytes.data() + i, 2);
      peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return std::pair{bytes.size(), peak};
  };
  const auto [loud_bytes, loud_peak] = peak_of_run(100);
  const auto [quiet_bytes, quiet_peak] = peak_of_run(0);
  EXPECT_GT(loud_bytes, 0u);
  EXPECT_GT(loud_peak, 1000);
  EXPECT_GT(quiet_bytes, 0u);
  EXPECT_EQ(quiet_peak, 0);
  std::remove(path.c_str());
  unsetenv("SDL_DISKAUDIOFILE");
}

// The real programs through the window host, as a user runs them from a shell: the first
// Ctrl-C is a keystroke, so the program fades out, returns to text mode and its closing text
// lands on standard output; SIGTERM ends it at once. SDL's dummy drivers stand in for the
// display and the sound card.
struct ProgramRun {
  int exit_code = -1;
  std::string out;
};

// Waits (at most 20 s) until the process's caught signals, as /proc shows them, include SIGINT.
void wait_until_it_catches_sigint(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0 &&
          (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0)
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ProgramRun run_program(const std::string& name, const std::vector<int>& signals, int gap_ms = 300,
                       const std::vector<std::string>& args = {}) {
  ProgramRun r;
  const std::string binary = std::string(TEST_BINARY_DIR) + "/bin/" + name;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  // Signals go only once the program catches SIGINT (a loaded machine may start it slowly),
  // then after it has run a while.
  wait_until_it_catches_sigint(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (int signal_number : signals) {
    kill(pid, signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
  }
  // Read until the program closes its output; give up (and fail) after 15 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      r.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(WindowPrograms, CtrlCEndsTheProgramItsOwnWayAndItsTextReachesTheTerminal) {
  for (const char* name : {"loader", "scroller"}) {
    SCOPED_TRACE(name);
    if (access((std::string(TEST_BINARY_DIR) + "/bin/" + name).c_str(), X_OK) != 0) {
      GTEST_SKIP() << name << " is not built";
    }
    const ProgramRun r = run_program(name, {SIGINT});
    EXPECT_EQ(r.exit_code, 130);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');                     // the shell's prompt starts on a fresh line
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // a pipe, not a terminal: plain text
    EXPECT_EQ(r.out.find("  \n"), std::string::npos);  // trailing blanks trimmed
  }
}

TEST(WindowPrograms, SecondCtrlCOrSigtermEndAtOnceWithTheShellsCodes) {
  const std::string binary = std::string(TEST_BINARY_DIR) + "/bin/loader";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "loader is not built";
  const ProgramRun twice = run_program("loader", {SIGINT, SIGINT});
  EXPECT_EQ(twice.exit_code, 130);
  EXPECT_EQ(twice.out, "");  // ended in mode 13h: there is no text to print
  const ProgramRun term = run_program("loader", {SIGTERM});
  EXPECT_EQ(term.exit_code, 143);
  EXPECT_EQ(term.out, "");
  const ProgramRun hangup = run_program("loader", {SIGHUP});
  EXPECT_EQ(hangup.exit_code, 129);
  EXPECT_EQ(hangup.out, "");
}

// `timeout -s INT` signals the program, then its process group: one press of Ctrl-C.
TEST(WindowPrograms, TwoSigintsMicrosecondsApartAreOnePress) {
  const std::string binary = std::string(TEST_BINARY_DIR) + "/bin/loader";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "loader is not built";
  const ProgramRun r = run_program("loader", {SIGINT, SIGINT}, 0);
  EXPECT_EQ(r.exit_code, 130);
  EXPECT_NE(r.out.find("tuh"), std::string::npos) << r.out;  // it faded out and printed its line
}

// With an advert's content the loader ends with the advert's banner, and it lands on the
// terminal as the headless host's text screen holds it.
TEST(WindowPrograms, AnAdvertsBannerReachesTheTerminal) {
  const std::string bin = std::string(TEST_BINARY_DIR) + "/bin/";
  if (access((bin + "loader").c_str(), X_OK) != 0) GTEST_SKIP() << "loader is not built";
  const std::string advert = std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml";
  const ProgramRun r = run_program("loader", {SIGINT}, 300, {"--advert", advert});
  EXPECT_EQ(r.exit_code, 130);
  EXPECT_NE(r.out.find("the wormhole \xc2\xb7 555.0100 \xc2\xb7 24h"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("tuh"), std::string::npos) << r.out;
  // The same rows as the headless host's text screen, down to the cursor, blanks trimmed.
  const std::filesystem::path dir = test::fresh_test_dir("window_test");
  const std::string text_file = (dir / "text.txt").string();
  const std::string command = bin + "loader --headless --quiet --advert '" + advert +
                              "' --key-at 1 --text '" + text_file + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(text_file);
  std::string line, expected;
  for (int row = 0; std::getline(in, line) && row < 25; ++row) {
    line.erase(line.find_last_not_of(' ') + 1);
    expected += line + "\n";
  }
  std::filesystem::remove_all(dir);
  while (expected.size() >= 2 && expected.substr(expected.size() - 2) == "\n\n")
    expected.pop_back();
  EXPECT_EQ(r.out, expected);
}

TEST_F(WindowRun, WithNoDisplayAtAllSaysSoRatherThanDrawingOffscreen) {
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ::testing::internal::CaptureStderr();
  const int code = start();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

}  // namespace

#endif  // WITH_WINDOW_HOST
