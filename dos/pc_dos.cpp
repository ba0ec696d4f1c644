// pc/pc.h on a real PC in real mode: port instructions, memory through a segment register, an
// interrupt entry per far procedure, the BIOS's video and keyboard services, and a runtime over
// DOS (memory blocks for the heap, the exit chain, Ctrl-Break, the exit code).
//
// The program is a tiny-model .COM: code, data and stack share one segment and the C++ code
// keeps DS = ES = SS. FS is this file's window on the rest of the megabyte; every inline block
// that changes DS or ES puts it back before it ends.
#include <cstdint>

#include "dos/program.h"
#include "pc/pc.h"

namespace {
constexpr int kFarProcs = 16;  // the interrupt entries start.S has
constexpr int kFarEntryBytes = 8;
}  // namespace

extern "C" {
// The interrupt entries of start.S: entry i calls dos_far_procs[i].
extern char dos_far_entries[];
void (*dos_far_procs[kFarProcs])();
void dos_break_entry();
volatile std::uint8_t dos_break_flag;
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
[[noreturn]] void dos_main();
[[noreturn]] void dos_not_enough_memory();  // start.S: the message and exit code 203
}

namespace pc {
namespace {

constexpr std::uint16_t kBreakExitCode = 255;          // a break, as DOS runtimes report it
constexpr std::uint16_t kSegmentParagraphs = 0x1000;   // the 64 KB the .COM keeps
constexpr std::uint32_t kMicrosecondsPerTick = 54925;  // 65536 counts at 1193182 Hz
constexpr std::uint32_t kLongestSpinUs = 1000000;

int far_proc_count;
FarPtr exit_chain;
FarPtr saved_break_vector;
std::uint32_t spins_per_tick;
const char* error_message;
const volatile std::uint16_t quiet_word = 0;  // what a busy wait watches: it never changes

std::uint16_t code_segment() {
  std::uint16_t s;
  asm("movw %%cs, %0" : "=r"(s));
  return s;
}

using dos::offset_of;

std::uint16_t segment_of(Addr a) { return static_cast<std::uint16_t>(a >> 4); }
std::uint16_t offset_in(Addr a) { return static_cast<std::uint16_t>(a & 15); }

FarPtr get_vector(std::uint8_t n) {
  std::uint16_t offset, segment;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %%cx\n\t"
      "popw %%es"
      : "=b"(offset), "=c"(segment)
      : "a"(static_cast<std::uint16_t>(0x3500 | n))
      : "cc", "memory");
  return {offset, segment};
}

void set_vector(std::uint8_t n, FarPtr p) {
  asm volatile(
      "pushw %%ds\n\t"
      "movw %%cx, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      :
      : "a"(static_cast<std::uint16_t>(0x2500 | n)), "d"(p.offset), "c"(p.segment)
      : "cc", "memory");
}

// Counts down from count while the word at segment:offset keeps its value; returns what is
// left. The busy wait and its calibration run this same loop.
std::uint32_t spin(std::uint32_t count, std::uint16_t segment, std::uint16_t offset,
                   std::uint16_t value) {
  asm volatile(
      "movw %w[segment], %%fs\n"
      "1:\n\t"
      "cmpw %w[value], %%fs:(%%bx)\n\t"
      "jne 2f\n\t"
      "subl $1, %[count]\n\t"
      "jnz 1b\n"
      "2:"
      : [count] "+r"(count)
      : [segment] "r"(segment), "b"(offset), [value] "r"(value)
      : "cc", "memory");
  return count;
}

std::uint32_t mul_div(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t quotient, remainder;
  asm("mull %%ecx\n\tdivl %%ebx" : "=a"(quotient), "=d"(remainder) : "a"(a), "c"(b), "b"(c) : "cc");
  (void)remainder;
  return quotient;
}

// The loop's speed, measured over one whole tick of the BIOS clock (the timer still runs at
// the BIOS's 18.2 Hz when a program starts): like a runtime's delay, the wait then counts its
// own iterations, and time taken by interrupt handlers comes on top.
void calibrate_busy_wait() {
  constexpr Addr kTicks = kBiosData + 0x6C;
  const std::uint16_t start = peek16(kTicks);
  spin(0xFFFFFFFF, segment_of(kTicks), offset_in(kTicks), start);  // to the start of a tick
  const std::uint16_t tick = peek16(kTicks);
  spins_per_tick = 0xFFFFFFFF - spin(0xFFFFFFFF, segment_of(kTicks), offset_in(kTicks), tick);
}

[[noreturn]] void runtime_error(std::uint16_t code, const char* message) {
  error_message = message;
  halt(code);
}

// Ctrl-Break sets the flag inside the keyboard interrupt; the program stops here, at a BIOS
// call or a wait of its own, as a DOS runtime's break check does.
void check_break() {
  if (dos_break_flag) {
    dos_break_flag = 0;
    halt(kBreakExitCode);
  }
}

// DOS calls interrupt 23h when it sees Ctrl-C during one of its own calls.
void on_ctrl_c() { halt(kBreakExitCode); }

}  // namespace

// --- Ports --------------------------------------------------------------------------------

void out8(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

std::uint8_t in8(std::uint16_t port) {
  std::uint8_t v;
  asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port) : "memory");
  return v;
}

// --- Memory -------------------------------------------------------------------------------

std::uint8_t peek8(Addr a) {
  std::uint8_t v;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%%bx), %0"
               : "=q"(v)
               : "r"(segment_of(a)), "b"(offset_in(a))
               : "memory");
  return v;
}

std::uint16_t peek16(Addr a) {
  std::uint16_t v;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%%bx), %0"
               : "=r"(v)
               : "r"(segment_of(a)), "b"(offset_in(a))
               : "memory");
  return v;
}

void poke8(Addr a, std::uint8_t v) {
  asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%%bx)"
               :
               : "r"(segment_of(a)), "b"(offset_in(a)), "q"(v)
               : "memory");
}

void poke16(Addr a, std::uint16_t v) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%%bx)"
               :
               : "r"(segment_of(a)), "b"(offset_in(a)), "r"(v)
               : "memory");
}

// Block moves go in pieces of at most FFF0h bytes, each addressed from a segment whose offset
// is below 16, so that no piece runs past the end of its segments.
namespace {
constexpr std::uint32_t kPieceBytes = 0xFFF0;
std::uint16_t piece(std::uint32_t bytes) {
  return static_cast<std::uint16_t>(bytes < kPieceBytes ? bytes : kPieceBytes);
}
}  // namespace

void fill(Addr dst, std::uint8_t v, std::uint32_t bytes) {
  while (bytes > 0) {
    std::uint16_t n = piece(bytes);
    const std::uint16_t length = n;
    bytes -= n;
    std::uint16_t offset = offset_in(dst);
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[segment], %%es\n\t"
        "rep stosb\n\t"
        "popw %%es"
        : "+D"(offset), "+c"(n)
        : [segment] "r"(segment_of(dst)), "a"(v)
        : "memory");
    dst += length;
  }
}

void copy(Addr dst, Addr src, std::uint32_t bytes) {
  while (bytes > 0) {
    std::uint16_t n = piece(bytes);
    const std::uint16_t length = n;
    bytes -= n;
    std::uint16_t from = offset_in(src), to = offset_in(dst);
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w[to_segment], %%es\n\t"
        "movw %w[from_segment], %%ds\n\t"
        "rep movsb\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(from), "+D"(to), "+c"(n)
        : [from_segment] "r"(segment_of(src)), [to_segment] "r"(segment_of(dst))
        : "memory");
    dst += length;
    src += length;
  }
}

void copy_in(Addr dst, const std::uint8_t* src, std::uint32_t bytes) {
  while (bytes > 0) {
    std::uint16_t n = piece(bytes);
    const std::uint16_t length = n;
    bytes -= n;
    std::uint16_t from = offset_of(src), to = offset_in(dst);
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[segment], %%es\n\t"
        "rep movsb\n\t"
        "popw %%es"
        : "+S"(from), "+D"(to), "+c"(n)
        : [segment] "r"(segment_of(dst))
        : "memory");
    dst += length;
    src += length;
  }
}

// --- Interrupts ---------------------------------------------------------------------------

void cli() { asm volatile("cli" ::: "memory"); }
void sti() { asm volatile("sti" ::: "memory"); }

bool interrupts_enabled() {
  std::uint16_t flags;
  asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
  return flags & 0x0200;
}

FarPtr far_proc(void (*proc)()) {
  int i = 0;
  while (i < far_proc_count && dos_far_procs[i] != proc) ++i;
  if (i == far_proc_count) {
    if (i == kFarProcs) runtime_error(216, "Runtime error 216: no interrupt entry left\r\n");
    dos_far_procs[far_proc_count++] = proc;
  }
  return {static_cast<std::uint16_t>(offset_of(dos_far_entries) + kFarEntryBytes * i),
          code_segment()};
}

// As an interrupt: the flags, then a far call; the procedure returns with IRET.
void call_far(FarPtr target) {
  asm volatile("pushfw\n\tlcallw *(%0)" : : "r"(&target) : "cc", "memory");
}

// --- BIOS services ------------------------------------------------------------------------

// Some video BIOSes change registers they do not return values in (BP among them): all are kept.
void bios_set_mode(std::uint8_t mode) {
  asm volatile("pushal\n\tint $0x10\n\tpopal"
               :
               : "a"(static_cast<std::uint16_t>(mode))
               : "cc", "memory");
}

bool bios_key_waiting() {
  check_break();
  std::uint16_t flags;
  asm volatile("movb $1, %%ah\n\tint $0x16\n\tpushfw\n\tpopw %0"
               : "=r"(flags)
               :
               : "ax", "cc", "memory");
  return !(flags & 0x0040);  // ZF clear: a keystroke waits
}

std::uint16_t bios_read_key() {
  while (!bios_key_waiting()) {
  }
  std::uint16_t key;
  asm volatile("xorb %%ah, %%ah\n\tint $0x16" : "=a"(key) : : "cc", "memory");
  return key;
}

// --- DOS runtime --------------------------------------------------------------------------

// A DOS memory block per allocation, in 16-byte paragraphs above the program's segment.
namespace {
bool allocate(std::uint16_t bytes, std::uint16_t& segment) {
  segment = 0x4800;
  return dos::int21(segment, static_cast<std::uint16_t>((bytes + 15u) >> 4), 0, 0);
}

bool release(std::uint16_t segment) {
  std::uint16_t failed;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w2, %%es\n\t"
      "int $0x21\n\t"
      "sbbw %0, %0\n\t"
      "popw %%es"
      : "=r"(failed)
      : "a"(std::uint16_t{0x4900}), "r"(segment)
      : "cc", "memory");
  return !failed;
}
}  // namespace

Addr heap_alloc(std::uint16_t bytes) {
  std::uint16_t segment;
  if (!allocate(bytes, segment)) runtime_error(203, "Runtime error 203: heap overflow\r\n");
  return static_cast<Addr>(segment) << 4;
}

void heap_free(Addr block, std::uint16_t bytes) {
  (void)bytes;  // DOS knows the block's size
  if ((block & 15) != 0 || block == 0 || !release(segment_of(block)))
    runtime_error(204, "Runtime error 204: invalid pointer operation\r\n");
}

FarPtr exit_proc() { return exit_chain; }
void set_exit_proc(FarPtr proc) { exit_chain = proc; }

void halt(std::uint16_t exit_code) {
  // A halt inside an exit procedure goes on with the rest of the chain, with its own code.
  while (!exit_chain.is_nil()) {
    const FarPtr p = exit_chain;
    exit_chain = {};
    call_far(p);
  }
  set_vector(0x1B, saved_break_vector);  // DOS restores 22h-24h itself, not 1Bh
  if (error_message) dos::write_text(2, error_message);
  asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C00 | (exit_code & 0xFF))));
  __builtin_unreachable();
}

// --- Files --------------------------------------------------------------------------------

namespace {
// DOS's call; when it fails, AX holds the error.
FileResult dos_file_call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
  return dos::int21(ax, bx, cx, dx) ? FileResult{ax, 0} : FileResult{0, ax};
}
}  // namespace

FileResult file_open(const char* name) { return dos_file_call(0x3D00, 0, 0, offset_of(name)); }

FileResult file_read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t bytes) {
  return dos_file_call(0x3F00, handle, bytes, offset_of(buffer));
}

void file_close(std::uint16_t handle) { dos_file_call(0x3E00, handle, 0, 0); }

// The word comes back in DX.
FileResult file_info(std::uint16_t handle) {
  std::uint16_t ax = 0x4400, word, failed;
  asm volatile("int $0x21\n\tsbbw %1, %1"
               : "+a"(ax), "=r"(failed), "=d"(word)
               : "b"(handle)
               : "cc", "memory");
  return failed ? FileResult{0, ax} : FileResult{word, 0};
}

// --- Time ---------------------------------------------------------------------------------

void busy_wait_us(std::uint32_t microseconds) {
  check_break();
  while (microseconds > 0) {
    const std::uint32_t us = microseconds < kLongestSpinUs ? microseconds : kLongestSpinUs;
    microseconds -= us;
    const std::uint32_t spins = mul_div(us, spins_per_tick, kMicrosecondsPerTick);
    if (spins > 0) spin(spins, code_segment(), offset_of(&quiet_word), quiet_word);
  }
}

}  // namespace pc

void dos::write_text(std::uint16_t handle, const char* text) {
  std::uint16_t length = 0;
  while (text[length] != 0) ++length;
  asm volatile("int $0x21"
               :
               : "a"(std::uint16_t{0x4000}), "b"(handle), "c"(length), "d"(offset_of(text))
               : "cc", "memory");
}

namespace {

// The blocks the memory check has taken, each holding in its first word the segment of the one
// taken before it (0 for none).
std::uint16_t checked_blocks;

void take_for_the_check(std::uint16_t bytes) {
  std::uint16_t segment;
  if (!pc::allocate(bytes, segment)) dos_not_enough_memory();  // DOS frees what was taken
  pc::poke16(static_cast<pc::Addr>(segment) << 4, checked_blocks);
  checked_blocks = segment;
}

// Whether the heap holds what the program will take: the same blocks, taken from DOS in the
// same order, then given back, so that the program finds the heap as it was. The program itself
// stops only after it has set its display mode.
void check_heap() {
  if (!dos::program.heap_blocks) return;
  dos::program.heap_blocks(take_for_the_check);
  while (checked_blocks != 0) {
    const std::uint16_t before = pc::peek16(static_cast<pc::Addr>(checked_blocks) << 4);
    pc::release(checked_blocks);
    checked_blocks = before;
  }
}

}  // namespace

extern "C" void dos_main() {
  using namespace pc;
  // A .COM owns its whole block when it starts, which the start-up has found to hold the
  // segment: keep the segment, give the rest back for the heap.
  std::uint16_t resize = 0x4A00;
  if (!dos::int21(resize, kSegmentParagraphs, 0, 0)) dos_not_enough_memory();
  check_heap();
  for (auto* init = __init_array_start; init != __init_array_end; ++init) (*init)();
  saved_break_vector = get_vector(0x1B);
  set_vector(0x1B, {offset_of(reinterpret_cast<const void*>(&dos_break_entry)), code_segment()});
  set_vector(0x23, far_proc(on_ctrl_c));
  calibrate_busy_wait();
  dos::program.reset_globals();
  dos::program.main();
  halt(0);
}
