// The seam between the emulated PC and the ways to run it (window, headless, tests).
// A host hands the PC a program and receives what the PC shows and plays, in emulated time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

// Emulated time in cycles of the PC's 14.31818 MHz master oscillator, the clock from which the
// interval timer (/12) and the sound chip (/288 a sample) are derived.
using Time = std::uint64_t;
inline constexpr Time kClockHz = 14318180;
inline constexpr Time kPitDivider = 12;        // 1193181.67 Hz
inline constexpr Time kOplSampleCycles = 288;  // 49715.9 Hz, the YM3812's own rate
inline constexpr Time kOplClockCycles = 4;     // the YM3812's clock, 3.579545 MHz: 72 a sample
inline constexpr std::uint32_t kOplSampleHz = 49716;

constexpr Time ms_to_time(double ms) { return static_cast<Time>(ms * kClockHz / 1000.0 + 0.5); }
constexpr double time_to_seconds(Time t) { return static_cast<double>(t) / kClockHz; }

// One scanned-out display refresh. In mode 13h, pixels holds the 320x200 indices as the beam
// read them row by row; in text mode, text holds the 4000 bytes of the text screen.
struct Frame {
  std::uint64_t number = 0;              // refresh count since power-on
  Time time = 0;                         // emulated time of the retrace that ends it
  std::uint8_t mode = 0x03;              // video mode at scan-out
  const std::uint8_t* pixels = nullptr;  // 64000 bytes, mode 13h
  const std::uint8_t* text = nullptr;    // 4000 bytes, text mode
  const std::uint8_t* dac = nullptr;     // 768 bytes of 6-bit levels
};

// An access to the sound chip's ports, as a bus log records it.
enum class OplAccess : char { kAddress = 'a', kData = 'd', kStatusRead = 'r' };

class Host {
 public:
  virtual ~Host() = default;
  // Called about once per emulated millisecond, on the program's thread: pacing, scripted keys.
  virtual void on_tick(Time now) { (void)now; }
  // Each display refresh, at the start of its vertical retrace.
  virtual void on_frame(const Frame& frame) { (void)frame; }
  // A register write as it reaches the sound chip: it lands once `sample` samples are made,
  // which may come later.
  virtual void on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
    (void)sample, (void)reg, (void)value;
  }
  // Every access to the sound chip's ports, as the bus makes it, at `clock` in cycles of the
  // chip's clock from power-on (the start of the sum of sample 0): the value written, or read.
  // The chip takes each write at that moment. Only for a host that wants them (asked at
  // power-on).
  virtual void on_opl_bus(std::uint64_t clock, OplAccess access, std::uint8_t value) {
    (void)clock, (void)access, (void)value;
  }
  virtual bool wants_opl_bus() const { return false; }
  // Samples of the sound chip at 49716 Hz, in order, as they are made.
  virtual void on_opl_samples(const std::int16_t* samples, std::size_t count) {
    (void)samples, (void)count;
  }
  // Whether this host listens to the samples (if not, the chip may skip synthesis).
  virtual bool wants_samples() const { return false; }
  // A host that plays the samples live gets them as emulated time passes, in blocks of at
  // least this many; 0 (a file) gets them now and then and at the end, in long runs.
  virtual std::uint32_t live_sample_block() const { return 0; }
  // A one-line message of the PC (for example a run-time error); the default ignores it.
  virtual void on_message(std::string_view text) { (void)text; }
};

// The most heap a PC of 640 KB can offer: the memory between the program image and A0000h.
inline constexpr std::uint32_t kMaxHeapBytes = 0xA0000 - 0x10000;

struct Config {
  std::uint32_t heap_bytes = 512000;    // like a DOS PC with about 500 KB free
  bool sound_chip = true;               // an OPL2 behind 388h/389h
  std::uint8_t start_attribute = 0x07;  // attribute of the text screen the program starts on
};

struct Program {
  const char* name;
  void (*reset_globals)();  // zero-fills the program's global storage, as a fresh load would
  void (*main)();           // returns for exit code 0, or ends through pc::halt
};

// Powers the PC on, runs the program to its end and the exit chain, and returns the exit code.
int run(const Program& program, Host& host, const Config& config);

// --- What a host may do while the program runs (from any thread). ---
// A keystroke into the BIOS keyboard buffer, as the keyboard interrupt would put it there.
void push_key(std::uint8_t scan_code, std::uint8_t ascii);
// End the program at its next step through halt(code): the exit chain still runs.
void request_halt(std::uint16_t exit_code);

// --- What a host or a test may read (on the program's thread, or after run returns). ---
Time now();
const std::uint8_t* memory();  // the whole megabyte
void read_dac(std::uint8_t out[768]);
std::uint8_t video_mode();
std::uint16_t cursor_position();  // row << 8 | column
std::uint16_t pit_divisor();      // the programmed count of timer channel 0 (0 = 65536)
std::uint64_t irq0_count();       // interrupts taken on IRQ0 since power-on
std::uint32_t heap_free_bytes();
std::uint64_t opl_samples_made();  // samples the sound chip has made since power-on

}  // namespace pc
