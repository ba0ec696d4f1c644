// The emulated PC: one machine, global like the hardware it stands for. This is its processor's
// side and its clock: the devices (the interrupt controller, the interval timer, the VGA's DAC
// and display, the sound card) sit on the bus (pc/bus.h), each with the ports it answers and
// the event it keeps, and every port access and event goes through the bus to its device; the
// BIOS's keyboard, memory, the interrupt flag, the BIOS and the DOS runtime are here.
//
// Emulated time advances only where the old machine spent it: port accesses, video memory,
// BIOS calls and busy waits. Whenever it advances past the next event, the devices catch up in
// time order: the interval timer raises IRQ0, the display latches the rows the beam reads and
// ends each refresh with its vertical retrace, the host gets its millisecond tick. The sound
// card renders its chip lazily, when the host wants the samples, a batch of writes has
// gathered, or at the end.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "pc/bios_data.h"
#include "pc/bios_palettes.h"
#include "pc/bus.h"
#include "pc/display.h"
#include "pc/host.h"
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/sound_card.h"

namespace pc {
namespace {

// Costs in master-clock cycles.
constexpr Time kPortCycles = 14;      // an ISA I/O cycle, about 1 us
constexpr Time kVideoByteCycles = 3;  // a byte over the 8-bit ISA video bus, about 210 ns
constexpr Time kBiosCallCycles = 70;  // a software interrupt into the BIOS, about 5 us
constexpr Time kHostTickCycles = kClockHz / 1000;

constexpr FarPtr kBiosTimerVector{0xFEA5, 0xF000};  // the BIOS's interrupt 8 entry
constexpr FarPtr kBiosIretVector{0xFF53, 0xF000};   // a bare IRET, for unused vectors
constexpr std::uint16_t kProgramCodeSegment = 0x1000;
constexpr Addr kIrq0Vector = kVectorTable + 4 * 8;  // IRQ0 is interrupt 8

// The heap ends where display memory begins and holds at most kMaxHeapBytes, above the
// vectors, the BIOS and DOS data and the program image.
constexpr Addr kHeapEnd = 0xA0000;

struct HaltSignal {
  std::uint16_t code;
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

// The host's millisecond, an event of the machine's own: the devices' ticks, the host's, the
// keys it pressed, and a halt it asked for.
struct HostClock {
  Time next_tick = 0;
  Time next_event() const { return next_tick; }
  void on_event(Time now);
};

struct Machine {
  std::uint8_t mem[kMemoryBytes];
  Time now = 0;
  Time next_event = 0;
  bool interrupt_flag = true;
  std::uint64_t irq0_count = 0;
  // The devices on the bus. Where two events fall at once, the timer's comes first, then the
  // display's, then the host's millisecond.
  Bus<Pic, Pit, Dac, Display, SoundCard, HostClock> bus;
  Pic& pic = bus.device<Pic>();
  Pit& pit = bus.device<Pit>();
  Dac& dac = bus.device<Dac>();
  Display& display = bus.device<Display>();
  SoundCard& sound = bus.device<SoundCard>();
  HostClock& clock = bus.device<HostClock>();
  Keyboard keyboard;
  Heap heap;
  FarPtr exit_proc;
  bool in_exit_chain = false;
  Host* host = nullptr;
  Config config;
  std::FILE* files[kFileHandles] = {};
};

Machine m;
std::vector<void (*)()> procs;  // the program image's far procedures, by address
std::atomic<int> pending_halt{-1};

void process_events();

inline void reschedule() { m.next_event = m.bus.next_due(); }

inline void spend(Time cycles) {
  m.now += cycles;
  if (m.now >= m.next_event) process_events();
}

// --- Events -------------------------------------------------------------------------------

void deliver_interrupts() {
  while (m.interrupt_flag && m.pic.ready()) {
    m.pic.acknowledge();
    ++m.irq0_count;
    const FarPtr vector{word_at(m.mem, kIrq0Vector), word_at(m.mem, kIrq0Vector + 2)};
    m.interrupt_flag = false;  // INT clears IF; IRET restores it
    call_far(vector);
    m.interrupt_flag = true;
  }
}

void process_events() {
  while (m.now >= m.next_event) {
    m.bus.fire(m.next_event, m.now);
    reschedule();
  }
  deliver_interrupts();
}

void HostClock::on_event(Time now) {
  next_tick += kHostTickCycles;
  m.bus.tick(now);
  m.host->on_tick(now);
  m.keyboard.deliver(m.mem);
  // A requested halt ends the program at once; the exit chain, once it runs, runs to its end.
  const int halt_code = m.in_exit_chain ? -1 : pending_halt.exchange(-1);
  if (halt_code >= 0) {
    reschedule();
    throw HaltSignal{static_cast<std::uint16_t>(halt_code)};
  }
}

// --- The BIOS -----------------------------------------------------------------------------

void bios_timer_handler() {
  std::uint32_t ticks =
      word_at(m.mem, kBdaTicks) | static_cast<std::uint32_t>(word_at(m.mem, kBdaTicks + 2)) << 16;
  if (++ticks >= 0x1800B0) {
    ticks = 0;
    m.mem[kBdaMidnight] = 1;
  }
  set_word(m.mem, kBdaTicks, static_cast<std::uint16_t>(ticks));
  set_word(m.mem, kBdaTicks + 2, static_cast<std::uint16_t>(ticks >> 16));
  out8(kPicCommandPort, 0x20);  // end of interrupt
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
  m.interrupt_flag = true;
  m.irq0_count = 0;
  m.pic.reset();
  m.pit.reset(m.pic);
  m.dac.reset();
  m.display.reset(m.mem, m.dac, host);
  m.sound.reset(host, config.sound_chip);
  m.clock.next_tick = kHostTickCycles;
  m.keyboard.reset(m.mem);
  m.exit_proc = {};
  m.in_exit_chain = false;
  m.host = &host;
  m.config = config;
  heap_reset();
  pending_halt = -1;

  for (int v = 0; v < 256; ++v) {
    const FarPtr p = v == 8 ? kBiosTimerVector : kBiosIretVector;
    set_word(m.mem, 4 * v, p.offset);
    set_word(m.mem, 4 * v + 2, p.segment);
  }
  // DOS has left the text screen in mode 03h; the program starts on it.
  m.mem[kBdaMode] = 0x03;
  set_word(m.mem, kBdaColumns, 80);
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
  if (m.bus.write(port, value, m.now)) reschedule();
  spend(kPortCycles);
}

std::uint8_t in8(std::uint16_t port) {
  const std::uint8_t v = m.bus.read(port, m.now);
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
  set_word(m.mem, kBdaCursor, 0);
  m.dac.write_step = m.dac.read_step = 0;
  if (number == 0x13) {
    set_word(m.mem, kBdaColumns, 40);
    if (!(mode & 0x80)) fill(kVgaPage, 0, 0x10000);
    std::memcpy(m.dac.rgb, kMode13hPalette, 768);
  } else {
    set_word(m.mem, kBdaColumns, 80);
    m.mem[kBdaRows] = 24;
    if (!(mode & 0x80)) {
      for (Addr a = kTextScreen; a < kTextScreen + 0x8000; a += 2) poke16(a, 0x0720);
    }
    std::memcpy(m.dac.rgb, kTextModePalette, 768);
  }
  m.display.set_mode(number, m.now);
  reschedule();
}

bool bios_key_waiting() {
  spend(kBiosCallCycles);
  m.keyboard.deliver(m.mem);
  return Keyboard::waiting(m.mem);
}

std::uint16_t bios_read_key() {
  while (!bios_key_waiting()) {
  }
  return Keyboard::take(m.mem);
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

// A character device of the host (/dev/zero, a terminal) is one of DOS's devices.
FileResult file_info(std::uint16_t handle) {
  spend(kBiosCallCycles);
  std::FILE* f = open_file(handle);
  if (!f) return {0, kDosInvalidHandle};
  struct stat st {};
  const bool device = fstat(fileno(f), &st) == 0 && S_ISCHR(st.st_mode);
  return {device ? kFileIsDevice : std::uint16_t{0}, 0};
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
  m.bus.end(m.now);
  close_files();
  return code;
}

void push_key(std::uint8_t scan_code, std::uint8_t ascii) {
  m.keyboard.press(static_cast<std::uint16_t>(scan_code << 8 | ascii));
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
std::uint64_t opl_samples_made() { return m.sound.samples; }

std::uint32_t heap_free_bytes() {
  std::uint32_t sum = 0;
  for (const auto& b : m.heap.free) sum += b.bytes;
  return sum;
}

}  // namespace pc
