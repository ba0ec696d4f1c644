// The emulated PC as the programs see it: ports, one megabyte of memory, the interrupt flag,
// the BIOS services and the DOS runtime (heap, exit chain, halt). This is the only header that
// the programs and their libraries include from below; the DOS build (dos/pc_dos.cpp)
// implements it on a real PC, with port instructions and BIOS and DOS calls, and keeps every
// line above it.
#pragma once

#include <cstdint>

namespace pc {

// A linear address in the 1 MiB memory (segment * 16 + offset).
using Addr = std::uint32_t;

// A far pointer as the vector table and the exit chain store it: offset word, then segment.
struct FarPtr {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;
  constexpr bool is_nil() const { return offset == 0 && segment == 0; }
  constexpr bool operator==(const FarPtr&) const = default;
};

inline constexpr Addr kVectorTable = 0x00000;  // interrupt n at 4n (offset) and 4n + 2 (segment)
inline constexpr Addr kBiosData = 0x00400;
inline constexpr Addr kVgaPage = 0xA0000;     // mode 13h display memory, 64000 bytes used
inline constexpr Addr kTextScreen = 0xB8000;  // 80x25 character/attribute pairs
inline constexpr std::uint32_t kMemoryBytes = 0x100000;

// --- Ports. A port with no device behind it reads FFh; each access costs about 1 us. ---
void out8(std::uint16_t port, std::uint8_t value);
std::uint8_t in8(std::uint16_t port);

// --- Memory. Accesses to the VGA page cost video-bus time; ordinary RAM costs nothing. ---
std::uint8_t peek8(Addr a);
std::uint16_t peek16(Addr a);
void poke8(Addr a, std::uint8_t v);
void poke16(Addr a, std::uint16_t v);
void fill(Addr dst, std::uint8_t v, std::uint32_t bytes);
void copy(Addr dst, Addr src, std::uint32_t bytes);                    // ascending, like REP MOVSB
void copy_in(Addr dst, const std::uint8_t* src, std::uint32_t bytes);  // from the program image

// --- Interrupts. IRQ0 is taken only while the flag is set; a handler runs with it clear. ---
void cli();
void sti();
bool interrupts_enabled();

// The far address of a procedure of the program image, to store in a vector or the exit
// chain. The same procedure always gets the same address.
FarPtr far_proc(void (*proc)());
// Continue in the procedure that a far pointer names (a far call or jump).
void call_far(FarPtr target);

// --- BIOS services. ---
void bios_set_mode(std::uint8_t mode);  // int 10h, AH = 00h: clears the mode's memory, default DAC
bool bios_key_waiting();                // int 16h, AH = 01h: a keystroke waits; it is not removed
std::uint16_t bios_read_key();          // int 16h, AH = 00h: removes it (scan code << 8 | ASCII)

// --- DOS runtime. ---
// Takes a block from the heap; when it cannot, the program stops with exit code 203.
Addr heap_alloc(std::uint16_t bytes);
void heap_free(Addr block, std::uint16_t bytes);
// The exit chain: the head procedure, nil when empty. At every termination the runtime takes
// the head out, leaves the variable nil, calls it, and repeats while it holds one.
FarPtr exit_proc();
void set_exit_proc(FarPtr proc);
[[noreturn]] void halt(std::uint16_t exit_code);

// --- Files, as DOS gives them: int 21h, AH = 3Dh opens a file for reading, 3Fh reads, 3Eh
// closes, AX = 4400h tells a file from a device. A result holds the handle, the bytes read or
// the device information word, or DOS's error code: 2 file not found, 3 path not found, 4 no
// handle left, 5 access denied, 6 invalid handle. ---
struct FileResult {
  std::uint16_t value;  // the handle, the bytes read (0 at the end of the file), the word
  std::uint16_t error;  // 0, or DOS's error code
};
FileResult file_open(const char* name);
FileResult file_read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t bytes);
void file_close(std::uint16_t handle);
// The device information word's bit that marks a character device (NUL, CON, AUX, PRN, ...): a
// name DOS opens like a file, whose reads never reach an end of file as a file's do.
inline constexpr std::uint16_t kFileIsDevice = 0x0080;
FileResult file_info(std::uint16_t handle);

// --- Time. A calibrated busy wait: the interrupts keep coming while it runs. ---
void busy_wait_us(std::uint32_t microseconds);

}  // namespace pc
