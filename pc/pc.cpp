// The emulated PC: one machine, global like the hardware it stands for.
//
// Emulated time advances only where the old machine spent it: port accesses, video memory,
// BIOS calls and busy waits. Whenever it advances past the next event, the devices catch up in
// time order: the interval timer raises IRQ0, the display latches the rows the beam reads and
// ends each refresh with its vertical retrace, the host gets its millisecond tick. The sound
// chip is rendered lazily: its writes are handed over with the sample they land at, and the
// samples are made when the host wants them, a batch of writes has gathered, or at the end.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pc/bios_palettes.h"
#include "pc/host.h"
#include "pc/opl2.h"
#include "pc/pc.h"

namespace pc {
namespace {

// Costs in master-clock cycles.
constexpr Time kPortCycles = 14;      // an ISA I/O cycle, about 1 us
constexpr Time kVideoByteCycles = 3;  // a byte over the 8-bit ISA video bus, about 210 ns
constexpr Time kBiosCallCycles = 70;  // a software interrupt into the BIOS, about 5 us
constexpr Time kHostTickCycles = kClockHz / 1000;

// Display timing of the 70 Hz VGA modes: 25.175 MHz dot clock, 800 dots a line, 449 lines a
// refresh (70.086 Hz); 400 visible lines (mode 13h shows each of its 200 rows twice), vertical
// retrace (input status bit 3) during lines 412 and 413.
constexpr Time kDotHz = 25175000;
constexpr Time kDotsPerLine = 800;
constexpr Time kVisibleDots = 640;
constexpr Time kLinesPerFrame = 449;
constexpr Time kVisibleLines = 400;
constexpr Time kRetraceStartLine = 412;
constexpr Time kRetraceEndLine = 414;

__extension__ typedef unsigned __int128 Wide;

Time time_of_line(std::uint64_t line) {
  // ceil(line * 800 * clock / dot clock)
  const Wide num = static_cast<Wide>(line) * kDotsPerLine * kClockHz;
  return static_cast<Time>((num + kDotHz - 1) / kDotHz);
}
std::uint64_t dot_at(Time t) {
  return static_cast<std::uint64_t>(static_cast<Wide>(t) * kDotHz / kClockHz);
}

constexpr FarPtr kBiosTimerVector{0xFEA5, 0xF000};  // the BIOS's interrupt 8 entry
constexpr FarPtr kBiosIretVector{0xFF53, 0xF000};   // a bare IRET, for unused vectors
constexpr std::uint16_t kProgramCodeSegment = 0x1000;

// The heap ends where display memory begins and holds at most kMaxHeapBytes, above the
// vectors, the BIOS and DOS data and the program image.
constexpr Addr kHeapEnd = 0xA0000;

// BIOS data area fields.
constexpr Addr kBdaMode = 0x449, kBdaColumns = 0x44A, kBdaCursor = 0x450, kBdaRows = 0x484;
constexpr Addr kBdaKeyHead = 0x41A, kBdaKeyTail = 0x41C, kBdaTicks = 0x46C, kBdaMidnight = 0x470;
constexpr std::uint16_t kKeyBufferStart = 0x1E, kKeyBufferEnd = 0x3E;

struct HaltSignal {
  std::uint16_t code;
};

struct Pit {
  std::uint16_t divisor = 0;  // 0 stands for 65536
  std::uint8_t access = 3;    // 1 low byte, 2 high byte, 3 low then high
  bool high_next = false;
  std::uint8_t low = 0;
  bool read_high_next = false;
  Time next_irq = 0;
  Time period() const { return (divisor == 0 ? 65536u : divisor) * kPitDivider; }
};

struct Pic {
  bool requested = false;   // IRR bit 0
  bool in_service = false;  // ISR bit 0
  std::uint8_t mask = 0;
};

struct Dac {
  std::uint8_t rgb[768] = {};
  std::uint8_t write_index = 0, write_step = 0;
  std::uint8_t read_index = 0, read_step = 0;
  bool reading = false;
  std::uint8_t pel_mask = 0xFF;
};

struct Display {
  std::uint8_t mode = 0x03;
  std::uint64_t next_line = 0;  // the next line whose start is an event
  Time next_line_time = 0;
  std::uint8_t pixels[64000] = {};
  std::uint8_t text[4000] = {};
  std::uint8_t dac[768] = {};
};

struct Heap {
  struct Block {
    Addr start;
    std::uint32_t bytes;
  };
  std::vector<Block> free;  // sorted by address, never adjacent
  std::uint32_t total = 0;
};

// DOS's files: handles 0-4 are the standard devices, 5 and up the files a program opens, here
// files of the host's current directory.
constexpr std::uint16_t kFirstFileHandle = 5;
constexpr int kFileHandles = 15;
constexpr std::uint16_t kDosFileNotFound = 2, kDosPathNotFound = 3, kDosNoHandleLeft = 4,
                        kDosAccessDenied = 5, kDosInvalidHandle = 6;

struct Machine {
  std::uint8_t mem[kMemoryBytes];
  Time now = 0;
  Time next_event = 0;
  Time next_tick = 0;
  bool interrupt_flag = true;
  std::uint64_t irq0_count = 0;
  Pit pit;
  Pic pic;
  Dac dac;
  Display display;
  Heap heap;
  Opl2 opl;
  bool opl_present = true;
  std::uint64_t opl_samples = 0;  // made and given to the host
  FarPtr exit_proc;
  bool in_exit_chain = false;
  Host* host = nullptr;
  Config config;
  std::FILE* files[kFileHandles] = {};
};

Machine m;
std::vector<void (*)()> procs;  // the program image's far procedures, by address
std::mutex pending_mutex;
std::vector<std::uint16_t> pending_keys;
std::atomic<int> pending_halt{-1};

void process_events();

inline void reschedule() {
  m.next_event = std::min({m.pit.next_irq, m.display.next_line_time, m.next_tick});
}

inline void spend(Time cycles) {
  m.now += cycles;
  if (m.now >= m.next_event) process_events();
}

// --- Sound chip -------------------------------------------------------------------------------

// Makes the samples up to now and gives them to the host.
void opl_catch_up() {
  const std::uint64_t due = m.now / kOplSampleCycles;
  if (due <= m.opl_samples) return;
  std::uint64_t count = due - m.opl_samples;
  m.opl_samples = due;
  if (!m.host->wants_samples()) {
    m.opl.generate(nullptr, count);
    return;
  }
  std::int16_t buffer[4096];
  while (count > 0) {
    const std::size_t n = std::min<std::uint64_t>(count, std::size(buffer));
    m.opl.generate(buffer, n);
    m.host->on_opl_samples(buffer, n);
    count -= n;
  }
}

// --- Keyboard buffer in the BIOS data area ------------------------------------------------

std::uint16_t bda16(Addr a) { return static_cast<std::uint16_t>(m.mem[a] | m.mem[a + 1] << 8); }
void set_bda16(Addr a, std::uint16_t v) {
  m.mem[a] = static_cast<std::uint8_t>(v);
  m.mem[a + 1] = static_cast<std::uint8_t>(v >> 8);
}

void store_key(std::uint16_t key) {
  const std::uint16_t tail = bda16(kBdaKeyTail);
  std::uint16_t next = tail + 2;
  if (next == kKeyBufferEnd) next = kKeyBufferStart;
  if (next == bda16(kBdaKeyHead)) return;  // buffer full: the BIOS beeps and drops the key
  set_bda16(kBiosData + tail, key);
  set_bda16(kBdaKeyTail, next);
}

void drain_pending_keys() {
  std::lock_guard lock(pending_mutex);
  for (std::uint16_t key : pending_keys) store_key(key);
  pending_keys.clear();
}

// --- Display ------------------------------------------------------------------------------

// The display events of one refresh: in mode 13h the start of each line on which the beam reads
// a new row (lines 0, 2, ..., 398), the end of the visible area (line 400) and the retrace
// (line 412). A text mode latches its screen at line 400 only.
std::uint64_t next_display_line(std::uint64_t line) {
  const std::uint64_t in_frame = line % kLinesPerFrame;
  const std::uint64_t base = line - in_frame;
  if (in_frame < kVisibleLines && m.display.mode != 0x13) return base + kVisibleLines;
  if (in_frame < kVisibleLines) return base + ((in_frame & 1) ? in_frame + 1 : in_frame);
  if (in_frame == kVisibleLines) return line;
  if (in_frame <= kRetraceStartLine) return base + kRetraceStartLine;
  return base + kLinesPerFrame;
}

void display_line_event(std::uint64_t line) {
  const std::uint64_t in_frame = line % kLinesPerFrame;
  Display& d = m.display;
  if (in_frame < kVisibleLines) {
    if (d.mode == 0x13)
      std::memcpy(d.pixels + in_frame / 2 * 320, m.mem + kVgaPage + in_frame / 2 * 320, 320);
  } else if (in_frame == kVisibleLines) {
    std::memcpy(d.dac, m.dac.rgb, sizeof d.dac);
    if (d.mode != 0x13) std::memcpy(d.text, m.mem + kTextScreen, sizeof d.text);
  } else if (in_frame == kRetraceStartLine) {
    Frame f;
    f.number = line / kLinesPerFrame;
    f.time = time_of_line(line);
    f.mode = d.mode;
    f.pixels = d.mode == 0x13 ? d.pixels : nullptr;
    f.text = d.mode == 0x13 ? nullptr : d.text;
    f.dac = d.dac;
    m.host->on_frame(f);
  }
}

// The input status port as the beam stands: bit 3 in the vertical retrace, bit 0 while nothing
// is displayed (blanking). The line the beam is on is kept, so a polling loop costs only a
// comparison per read.
struct BeamLine {
  Time start = 0, blank = 0, end = 0;  // start of the line, of its blanking, of the next line
  std::uint8_t status = 0;             // bit 3 for the whole line, bit 0 if it is not shown
};
BeamLine beam;

std::uint8_t input_status() {
  if (m.now >= beam.end || m.now < beam.start) {
    const std::uint64_t line = dot_at(m.now) / kDotsPerLine;
    const std::uint64_t in_frame = line % kLinesPerFrame;
    beam.start = time_of_line(line);
    beam.end = time_of_line(line + 1);
    const Wide blank_dot = static_cast<Wide>(line) * kDotsPerLine + kVisibleDots;
    beam.blank = static_cast<Time>((blank_dot * kClockHz + kDotHz - 1) / kDotHz);
    beam.status = 0;
    if (in_frame >= kRetraceStartLine && in_frame < kRetraceEndLine) beam.status |= 0x08;
    if (in_frame >= kVisibleLines) beam.status |= 0x01;
  }
  return beam.status | (m.now >= beam.blank ? 0x01 : 0x00);
}

// --- Events -------------------------------------------------------------------------------

void deliver_interrupts() {
  while (m.interrupt_flag && m.pic.requested && !m.pic.in_service && !(m.pic.mask & 1)) {
    m.pic.requested = false;
    m.pic.in_service = true;
    ++m.irq0_count;
    const FarPtr vector{bda16(0x20), bda16(0x22)};
    m.interrupt_flag = false;  // INT clears IF; IRET restores it
    call_far(vector);
    m.interrupt_flag = true;
  }
}

void process_events() {
  while (m.now >= m.next_event) {
    if (m.pit.next_irq == m.next_event) {
      m.pic.requested = true;
      m.pit.next_irq += m.pit.period();
    } else if (m.display.next_line_time == m.next_event) {
      const std::uint64_t line = m.display.next_line;
      m.display.next_line = next_display_line(line + 1);
      m.display.next_line_time = time_of_line(m.display.next_line);
      display_line_event(line);
    } else {
      m.next_tick += kHostTickCycles;
      const std::uint32_t block = m.host->live_sample_block();
      if (block > 0 && m.host->wants_samples() &&
          m.now / kOplSampleCycles >= m.opl_samples + block) {
        opl_catch_up();
      }
      m.host->on_tick(m.now);
      drain_pending_keys();
      // A requested halt ends the program at once; the exit chain, once it runs, runs to its end.
      const int halt_code = m.in_exit_chain ? -1 : pending_halt.exchange(-1);
      if (halt_code >= 0) {
        reschedule();
        throw HaltSignal{static_cast<std::uint16_t>(halt_code)};
      }
    }
    reschedule();
  }
  deliver_interrupts();
}

// --- The BIOS -----------------------------------------------------------------------------

void bios_timer_handler() {
  std::uint32_t ticks = bda16(kBdaTicks) | static_cast<std::uint32_t>(bda16(kBdaTicks + 2)) << 16;
  if (++ticks >= 0x1800B0) {
    ticks = 0;
    m.mem[kBdaMidnight] = 1;
  }
  set_bda16(kBdaTicks, static_cast<std::uint16_t>(ticks));
  set_bda16(kBdaTicks + 2, static_cast<std::uint16_t>(ticks >> 16));
  out8(0x20, 0x20);
}

bool is_video_memory(Addr a) { return a - kVgaPage < 0x20000; }

void charge_video(Addr a, std::uint32_t bytes) {
  if (is_video_memory(a)) spend(bytes * kVideoByteCycles);
}

// Bytes that can be moved over the video bus before the next event is due (at least one).
std::uint32_t bytes_before_event() {
  const Time left = m.next_event > m.now ? m.next_event - m.now : 0;
  return static_cast<std::uint32_t>(
      std::max<Time>(1, (left + kVideoByteCycles - 1) / kVideoByteCycles));
}

void heap_reset() {
  m.heap.free.clear();
  const std::uint32_t bytes = std::min(m.config.heap_bytes, kMaxHeapBytes) & ~7u;
  m.heap.total = bytes;
  if (bytes > 0) m.heap.free.push_back({kHeapEnd - bytes, bytes});
}

// DOS closes what a program leaves open when it ends.
void close_files() {
  for (std::FILE*& f : m.files) {
    if (f) std::fclose(f);
    f = nullptr;
  }
}

void power_on(Host& host, const Config& config) {
  close_files();
  std::memset(m.mem, 0, sizeof m.mem);
  m.now = 0;
  m.next_tick = kHostTickCycles;
  m.interrupt_flag = true;
  m.irq0_count = 0;
  m.pit = Pit{};
  m.pit.next_irq = m.pit.period();
  m.pic = Pic{};
  m.dac = Dac{};
  m.display.mode = 0x03;
  beam = BeamLine{};
  m.display.next_line = 0;
  m.display.next_line_time = 0;
  std::memset(m.display.pixels, 0, sizeof m.display.pixels);
  m.opl.reset();
  m.opl_present = config.sound_chip;
  m.opl_samples = 0;
  m.exit_proc = {};
  m.in_exit_chain = false;
  m.host = &host;
  m.config = config;
  heap_reset();
  {
    std::lock_guard lock(pending_mutex);
    pending_keys.clear();
  }
  pending_halt = -1;

  for (int v = 0; v < 256; ++v) {
    const FarPtr p = v == 8 ? kBiosTimerVector : kBiosIretVector;
    set_bda16(4 * v, p.offset);
    set_bda16(4 * v + 2, p.segment);
  }
  set_bda16(kBdaKeyHead, kKeyBufferStart);
  set_bda16(kBdaKeyTail, kKeyBufferStart);
  // DOS has left the text screen in mode 03h; the program starts on it.
  m.mem[kBdaMode] = 0x03;
  set_bda16(kBdaColumns, 80);
  m.mem[kBdaRows] = 24;
  for (int i = 0; i < 0x8000; i += 2) {
    m.mem[kTextScreen + i] = ' ';
    m.mem[kTextScreen + i + 1] = config.start_attribute;
  }
  std::memcpy(m.dac.rgb, kTextModePalette, 768);
  reschedule();
}

void run_exit_chain() {
  while (!m.exit_proc.is_nil()) {
    const FarPtr p = m.exit_proc;
    m.exit_proc = {};
    call_far(p);
  }
}

}  // namespace

// --- Ports --------------------------------------------------------------------------------

void out8(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x20:
      if (value == 0x20) m.pic.in_service = false;  // non-specific end of interrupt
      break;
    case 0x21:
      m.pic.mask = value;
      break;
    case 0x40: {
      Pit& t = m.pit;
      bool loaded = false;
      if (t.access == 1) {
        t.divisor = value;
        loaded = true;
      } else if (t.access == 2) {
        t.divisor = static_cast<std::uint16_t>(value << 8);
        loaded = true;
      } else if (!t.high_next) {
        t.low = value;
        t.high_next = true;
      } else {
        t.divisor = static_cast<std::uint16_t>(t.low | value << 8);
        t.high_next = false;
        loaded = true;
      }
      if (loaded) t.next_irq = m.now + t.period();  // the new count starts a new period
      break;
    }
    case 0x43:
      if ((value >> 6) == 0) {
        const std::uint8_t access = (value >> 4) & 3;
        if (access != 0) {
          m.pit.access = access;
          m.pit.high_next = false;
          m.pit.read_high_next = false;
        }
      }
      break;
    case 0x388:
    case 0x389:
      if (m.opl_present) {
        // A data write is handed over with the sample it lands at.
        if (port == 0x389) {
          if (m.opl.writes_on_their_way() >= Opl2::kWriteBatch) opl_catch_up();
          const std::uint64_t due = m.now / kOplSampleCycles;
          m.host->on_opl_write(due, m.opl.address_latch(), value);
          m.opl.write(1, value, due);
        } else {
          m.opl.write(0, value);
        }
      }
      break;
    case 0x3C6:
      m.dac.pel_mask = value;
      break;
    case 0x3C7:
      m.dac.read_index = value;
      m.dac.read_step = 0;
      m.dac.reading = true;
      break;
    case 0x3C8:
      m.dac.write_index = value;
      m.dac.write_step = 0;
      m.dac.reading = false;
      break;
    case 0x3C9: {
      Dac& d = m.dac;
      d.rgb[d.write_index * 3 + d.write_step] = value & 0x3F;  // the DAC keeps 6 bits
      if (++d.write_step == 3) {
        d.write_step = 0;
        ++d.write_index;
      }
      break;
    }
    default:
      break;  // nothing answers
  }
  reschedule();
  spend(kPortCycles);
}

std::uint8_t in8(std::uint16_t port) {
  std::uint8_t v = 0xFF;
  switch (port) {
    case 0x20:
      v = m.pic.requested ? 1 : 0;
      break;
    case 0x21:
      v = m.pic.mask;
      break;
    case 0x40: {
      const Time left = m.pit.next_irq > m.now ? m.pit.next_irq - m.now : 0;
      const std::uint16_t count = static_cast<std::uint16_t>(left / kPitDivider);
      v = m.pit.read_high_next ? count >> 8 : count & 0xFF;
      if (m.pit.access == 3) m.pit.read_high_next = !m.pit.read_high_next;
      break;
    }
    case 0x388:
    case 0x389:
      if (m.opl_present) {
        // The status is foreseen from the timers and the writes on their way, without making
        // samples: a player's delay reads would otherwise cut the chip's work into pieces.
        const std::uint64_t due = m.now / kOplSampleCycles;
        v = port == 0x388 ? m.opl.status_after(due > m.opl_samples ? due - m.opl_samples : 0)
                          : m.opl.read(1);
      }
      break;
    case 0x3C6:
      v = m.dac.pel_mask;
      break;
    case 0x3C7:
      v = m.dac.reading ? 3 : 0;
      break;
    case 0x3C8:
      v = m.dac.write_index;
      break;
    case 0x3C9: {
      Dac& d = m.dac;
      v = d.rgb[d.read_index * 3 + d.read_step];
      if (++d.read_step == 3) {
        d.read_step = 0;
        ++d.read_index;
      }
      break;
    }
    case 0x3DA:
      v = input_status();
      break;
    default:
      break;
  }
  spend(kPortCycles);
  return v;
}

// --- Memory -------------------------------------------------------------------------------

std::uint8_t peek8(Addr a) {
  a &= kMemoryBytes - 1;
  const std::uint8_t v = m.mem[a];
  charge_video(a, 1);
  return v;
}

std::uint16_t peek16(Addr a) {
  const std::uint8_t lo = peek8(a);
  return static_cast<std::uint16_t>(lo | peek8(a + 1) << 8);
}

void poke8(Addr a, std::uint8_t v) {
  a &= kMemoryBytes - 1;
  m.mem[a] = v;
  charge_video(a, 1);
}

void poke16(Addr a, std::uint16_t v) {
  poke8(a, static_cast<std::uint8_t>(v));
  poke8(a + 1, static_cast<std::uint8_t>(v >> 8));
}

namespace {

// Walks a block move in pieces that stay inside the megabyte and, over the video bus, end
// where the next event is due: the devices catch up in the middle of a move exactly on time.
template <typename Piece>
void move_in_pieces(Addr dst, Addr src, std::uint32_t bytes, Piece piece) {
  while (bytes > 0) {
    dst &= kMemoryBytes - 1;
    src &= kMemoryBytes - 1;
    std::uint32_t n = std::min({bytes, kMemoryBytes - dst, kMemoryBytes - src});
    const bool video = is_video_memory(dst) || is_video_memory(src);
    if (video) n = std::min(n, bytes_before_event());
    piece(dst, src, n);
    if (video) spend(n * kVideoByteCycles);
    dst += n;
    src += n;
    bytes -= n;
  }
}

}  // namespace

void fill(Addr dst, std::uint8_t v, std::uint32_t bytes) {
  move_in_pieces(dst, dst, bytes,
                 [v](Addr d, Addr, std::uint32_t n) { std::memset(m.mem + d, v, n); });
}

void copy(Addr dst, Addr src, std::uint32_t bytes) {
  move_in_pieces(dst, src, bytes, [](Addr d, Addr s, std::uint32_t n) {
    if (d > s && d < s + n) {
      for (std::uint32_t i = 0; i < n; ++i) m.mem[d + i] = m.mem[s + i];  // ascending, as REP MOVSB
    } else {
      std::memmove(m.mem + d, m.mem + s, n);
    }
  });
}

void copy_in(Addr dst, const std::uint8_t* src, std::uint32_t bytes) {
  move_in_pieces(dst, dst, bytes, [&src](Addr d, Addr, std::uint32_t n) {
    std::memcpy(m.mem + d, src, n);
    src += n;
  });
}

// --- Interrupts ---------------------------------------------------------------------------

void cli() { m.interrupt_flag = false; }

void sti() {
  m.interrupt_flag = true;
  deliver_interrupts();
}

bool interrupts_enabled() { return m.interrupt_flag; }

FarPtr far_proc(void (*proc)()) {
  auto it = std::find(procs.begin(), procs.end(), proc);
  if (it == procs.end()) it = procs.insert(procs.end(), proc);
  return {static_cast<std::uint16_t>(0x0100 + 0x10 * (it - procs.begin())), kProgramCodeSegment};
}

void call_far(FarPtr target) {
  if (target == kBiosTimerVector) return bios_timer_handler();
  if (target == kBiosIretVector) return;
  if (target.segment == kProgramCodeSegment && target.offset >= 0x0100 &&
      (target.offset & 0xF) == 0) {
    const std::size_t index = (target.offset - 0x0100u) / 0x10;
    if (index < procs.size()) return procs[index]();
  }
  char text[80];
  std::snprintf(text, sizeof text, "jump to %04X:%04X, where no code is", target.segment,
                target.offset);
  m.host->on_message(text);
  halt(216);
}

// --- BIOS services ------------------------------------------------------------------------

void bios_set_mode(std::uint8_t mode) {
  spend(kBiosCallCycles);
  const std::uint8_t number = mode & 0x7F;
  m.mem[kBdaMode] = number;
  set_bda16(kBdaCursor, 0);
  m.dac.write_step = m.dac.read_step = 0;
  if (number == 0x13) {
    set_bda16(kBdaColumns, 40);
    if (!(mode & 0x80)) fill(kVgaPage, 0, 0x10000);
    std::memcpy(m.dac.rgb, kMode13hPalette, 768);
  } else {
    set_bda16(kBdaColumns, 80);
    m.mem[kBdaRows] = 24;
    if (!(mode & 0x80)) {
      for (Addr a = kTextScreen; a < kTextScreen + 0x8000; a += 2) poke16(a, 0x0720);
    }
    std::memcpy(m.dac.rgb, kTextModePalette, 768);
  }
  m.display.mode = number;
  // The rows the beam reads from here on are events in mode 13h, and no longer in a text mode.
  m.display.next_line = next_display_line(dot_at(m.now) / kDotsPerLine + 1);
  m.display.next_line_time = time_of_line(m.display.next_line);
  reschedule();
}

bool bios_key_waiting() {
  spend(kBiosCallCycles);
  drain_pending_keys();
  return bda16(kBdaKeyHead) != bda16(kBdaKeyTail);
}

std::uint16_t bios_read_key() {
  while (!bios_key_waiting()) {
  }
  const std::uint16_t head = bda16(kBdaKeyHead);
  const std::uint16_t key = bda16(kBiosData + head);
  std::uint16_t next = head + 2;
  if (next == kKeyBufferEnd) next = kKeyBufferStart;
  set_bda16(kBdaKeyHead, next);
  return key;
}

// --- DOS runtime --------------------------------------------------------------------------

Addr heap_alloc(std::uint16_t bytes) {
  const std::uint32_t need = (static_cast<std::uint32_t>(bytes) + 7) & ~7u;
  auto& list = m.heap.free;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->bytes < need) continue;
    const Addr block = it->start;
    it->start += need;
    it->bytes -= need;
    if (it->bytes == 0) list.erase(it);
    return block;
  }
  m.host->on_message("Runtime error 203: heap overflow");
  halt(203);
}

void heap_free(Addr block, std::uint16_t bytes) {
  const std::uint32_t size = (static_cast<std::uint32_t>(bytes) + 7) & ~7u;
  auto& list = m.heap.free;
  const Addr lowest = kHeapEnd - m.heap.total;
  auto next = std::find_if(list.begin(), list.end(),
                           [&](const Heap::Block& b) { return b.start >= block; });
  const bool overlaps_next = next != list.end() && block + size > next->start;
  const bool overlaps_prev =
      next != list.begin() && std::prev(next)->start + std::prev(next)->bytes > block;
  if (size == 0 || block < lowest || block + size > kHeapEnd || (block & 7) || overlaps_next ||
      overlaps_prev) {
    m.host->on_message("Runtime error 204: invalid pointer operation");
    halt(204);
  }
  next = list.insert(next, {block, size});
  if (std::next(next) != list.end() && next->start + next->bytes == std::next(next)->start) {
    next->bytes += std::next(next)->bytes;
    list.erase(std::next(next));
  }
  if (next != list.begin() && std::prev(next)->start + std::prev(next)->bytes == next->start) {
    std::prev(next)->bytes += next->bytes;
    list.erase(next);
  }
}

FarPtr exit_proc() { return m.exit_proc; }
void set_exit_proc(FarPtr proc) { m.exit_proc = proc; }

void halt(std::uint16_t exit_code) { throw HaltSignal{exit_code}; }

void busy_wait_us(std::uint32_t microseconds) {
  // A calibrated loop counts its own iterations: time spent in interrupt handlers comes on top.
  Time remaining = static_cast<Time>(microseconds) * kClockHz / 1000000;
  while (remaining > 0) {
    const Time step = std::min(remaining, m.next_event > m.now ? m.next_event - m.now : 1);
    remaining -= step;
    spend(step);
  }
}

// --- Files ----------------------------------------------------------------------------------

FileResult file_open(const char* name) {
  spend(kBiosCallCycles);
  int slot = 0;
  while (slot < kFileHandles && m.files[slot]) ++slot;
  if (slot == kFileHandles) return {0, kDosNoHandleLeft};
  std::FILE* f = std::fopen(name, "rb");
  if (!f) {
    const int e = errno;
    return {0, e == ENOENT                  ? kDosFileNotFound
               : e == ENOTDIR               ? kDosPathNotFound
               : e == EMFILE || e == ENFILE ? kDosNoHandleLeft
                                            : kDosAccessDenied};
  }
  m.files[slot] = f;
  return {static_cast<std::uint16_t>(kFirstFileHandle + slot), 0};
}

namespace {
std::FILE* open_file(std::uint16_t handle) {
  const int slot = handle - kFirstFileHandle;
  return slot >= 0 && slot < kFileHandles ? m.files[slot] : nullptr;
}
}  // namespace

FileResult file_read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t bytes) {
  spend(kBiosCallCycles);
  std::FILE* f = open_file(handle);
  if (!f) return {0, kDosInvalidHandle};
  const std::size_t n = std::fread(buffer, 1, bytes, f);
  // A folder opens but does not read: DOS would not have opened it.
  if (n < bytes && std::ferror(f)) return {0, kDosAccessDenied};
  return {static_cast<std::uint16_t>(n), 0};
}

void file_close(std::uint16_t handle) {
  spend(kBiosCallCycles);
  if (std::FILE* f = open_file(handle)) {
    std::fclose(f);
    m.files[handle - kFirstFileHandle] = nullptr;
  }
}

// --- The host's side ----------------------------------------------------------------------

int run(const Program& program, Host& host, const Config& config) {
  power_on(host, config);
  int code = 0;
  try {
    program.reset_globals();
    program.main();
  } catch (const HaltSignal& h) {
    code = h.code;
  }
  // The exit chain runs at every termination; a halt inside it restarts the chain's walk
  // with the new code, as the runtime does.
  m.in_exit_chain = true;
  for (;;) {
    try {
      run_exit_chain();
      break;
    } catch (const HaltSignal& h) {
      code = h.code;
    }
  }
  opl_catch_up();
  close_files();
  return code;
}

void push_key(std::uint8_t scan_code, std::uint8_t ascii) {
  std::lock_guard lock(pending_mutex);
  pending_keys.push_back(static_cast<std::uint16_t>(scan_code << 8 | ascii));
}

void request_halt(std::uint16_t exit_code) { pending_halt = exit_code; }

Time now() { return m.now; }
const std::uint8_t* memory() { return m.mem; }
void read_dac(std::uint8_t out[768]) { std::memcpy(out, m.dac.rgb, 768); }
std::uint8_t video_mode() { return m.display.mode; }
std::uint16_t cursor_position() {
  return static_cast<std::uint16_t>(m.mem[kBdaCursor + 1] << 8 | m.mem[kBdaCursor]);
}
std::uint16_t pit_divisor() { return m.pit.divisor; }
std::uint64_t irq0_count() { return m.irq0_count; }
std::uint64_t opl_samples_made() { return m.opl_samples; }

std::uint32_t heap_free_bytes() {
  std::uint32_t sum = 0;
  for (const auto& b : m.heap.free) sum += b.bytes;
  return sum;
}

}  // namespace pc
