#include "radplay/radplay_dos.h"

#include "console/console.h"
#include "console/decimal.h"
#include "pc/pc.h"
#include "rad/check_file.h"
#include "rad/player.h"
#include "vga/library_start.h"

RadplayDos radplay_dos;

namespace {

constexpr std::uint16_t kExitBadFile = 1;
constexpr std::uint16_t kExitUsage = 2;
constexpr int kMaxWarnings = 20;  // as radplay: the rest are counted
constexpr int kNameChars = 79;
constexpr pc::Addr kBiosTicks = pc::kBiosData + 0x6C;  // 32 bits, 1573040 a day

struct State {
  char file[kNameChars + 1];
  RadNote warnings[kMaxWarnings];
  int warning_count;
};
State state;

void write(const char* text) {
  while (*text) console_write(static_cast<std::uint8_t>(*text++));
}

// n in decimal, right-aligned in `width` characters.
void write_number(std::uint32_t n, int width = 0) {
  char text[kDecimalChars];
  const int length = decimal_text(n, text, width);
  for (int i = 0; i < length; ++i) console_write(static_cast<std::uint8_t>(text[i]));
}

// "radplay: FILE: ", as radplay begins a line about its file.
void about_the_file() {
  write("radplay: ");
  write(state.file);
  write(": ");
}

void write_note(const RadNote& note) {
  char line[kRadNoteLineChars + 1];
  rad_note_line(note, line);
  write(line);
  console_new_line();
}

[[noreturn]] void usage(const char* problem, const char* word) {
  write("radplay: ");
  write(problem);
  write(word);
  console_new_line();
  write("usage: RADPLAY FILE");
  console_new_line();
  write("Plays a RAD version 1 module on the AdLib card, with the player of LOADER.COM;");
  console_new_line();
  write("a key stops it.");
  console_new_line();
  pc::halt(kExitUsage);
}

// The one word of the command line, the file's name.
void take_file_name(const char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  int n = 0;
  while (*line && *line != ' ' && *line != '\t') {
    if (n == kNameChars) usage("a file name of more than 79 characters", "");
    state.file[n++] = *line++;
  }
  state.file[n] = 0;
  while (*line == ' ' || *line == '\t') ++line;
  if (n == 0) usage("no module file given", "");
  if (*line) usage("more than one file: ", line);
}

[[noreturn]] void cannot_read(std::uint16_t dos_error) {
  about_the_file();
  switch (dos_error) {
    case 2:
      write("file not found");
      break;
    case 3:
      write("path not found");
      break;
    case 4:
      write("too many open files");
      break;
    case 5:
      write("access denied");
      break;
    default:
      write("DOS error ");
      write_number(dos_error);
  }
  console_new_line();
  pc::halt(kExitBadFile);
}

// Reads the whole file into the buffer, or as much of it as fits; the file's length. What does
// not fit is read over the buffer's start, in as large reads as the first ones, only to be
// counted: such a file does not play.
std::uint32_t read_file() {
  const pc::FileResult opened = pc::file_open(state.file);
  if (opened.error) cannot_read(opened.error);
  const std::uint16_t capacity = radplay_dos.capacity;
  std::uint32_t length = 0;
  for (;;) {
    const std::uint16_t at = length < capacity ? static_cast<std::uint16_t>(length) : 0;
    const auto room = static_cast<std::uint16_t>(capacity - at);
    const pc::FileResult got =
        pc::file_read(opened.value, radplay_dos.buffer + at, room < 0x8000 ? room : 0x8000);
    if (got.error) {
      pc::file_close(opened.value);
      cannot_read(got.error);
    }
    if (got.value == 0) break;
    length += got.value;
  }
  pc::file_close(opened.value);
  return length;
}

class KeptWarnings : public RadWarnings {
 public:
  void warning(const RadNote& note) override {
    if (state.warning_count < kMaxWarnings) state.warnings[state.warning_count] = note;
    ++state.warning_count;
  }
};

// As radplay checks a file: a fault is one line and exit code 1; the warnings of a module that
// plays, up to 20 of them, and how many more there are.
void check(std::uint32_t length) {
  KeptWarnings warnings;
  RadNote fault;
  // A file too long for 16-bit offsets is refused as such before its bytes are looked at.
  if (length <= kRadMaxModuleBytes && length > radplay_dos.capacity) {
    about_the_file();
    write("file of ");
    write_number(length);
    write(" bytes, more than the ");
    write_number(radplay_dos.capacity);
    write(" that RADPLAY.COM has room for");
    console_new_line();
    pc::halt(kExitBadFile);
  }
  if (rad_check_file(radplay_dos.buffer, length, fault, warnings) != RadFault::none) {
    about_the_file();
    write_note(fault);
    pc::halt(kExitBadFile);
  }
  for (int i = 0; i < state.warning_count && i < kMaxWarnings; ++i) {
    about_the_file();
    write("warning: ");
    write_note(state.warnings[i]);
  }
  if (state.warning_count > kMaxWarnings) {
    about_the_file();
    write_number(static_cast<std::uint32_t>(state.warning_count - kMaxWarnings));
    write(" more warnings");
    console_new_line();
  }
}

std::uint32_t bios_ticks() {
  return pc::peek16(kBiosTicks) | static_cast<std::uint32_t>(pc::peek16(kBiosTicks + 2)) << 16;
}

// "order   3/12  pattern  4  line 17  0:12.3", as radplay shows it: the time in tenths of a
// second, from the ticks of the BIOS clock (which the player keeps at 18.2 a second at any rate).
void write_position(std::uint32_t ticks) {
  const RadPlayer& p = rad_player;
  const int entry = module_order_entry(p.module, p.index, p.order_position);
  const auto tenths = static_cast<std::uint32_t>(std::uint64_t{ticks} * 10 * 65536 / 1193182);
  console_write('\r');
  write("order ");
  write_number(p.order_position, 3);
  write("/");
  write_number(p.index.order_length);
  write("  pattern ");
  if (entry < 0) {
    write("-1");
  } else {
    write_number(static_cast<std::uint32_t>(entry), 2);
  }
  write("  line ");
  write_number(p.line, 2);
  write("  ");
  write_number(tenths / 600);
  write(":");
  write_number(tenths / 10 % 60 / 10);
  write_number(tenths / 10 % 10);
  write(".");
  write_number(tenths % 10);
  write("  ");
}

// The module's name, as trackers keep it: the first line of its description, when it has one
// (flag bit 7; the lines end at byte 1, the description at byte 0), indented, in code page 437.
void write_name(std::uint32_t length) {
  const std::uint8_t* m = radplay_dos.buffer;
  if (!(m[17] & 0x80) || m[18] <= 1) return;
  write("  ");
  for (std::uint32_t at = 18; at < length && m[at] > 1 && at < 18 + 76; ++at) {
    console_write(m[at] < 0x20 ? ' ' : m[at]);
  }
  console_new_line();
}

}  // namespace

void radplay_dos_reset_globals() {
  state = State{};
  vga_library_start();
  rad_reset_globals();
}

void radplay_dos_main() {
  take_file_name(radplay_dos.command_line);
  const std::uint32_t length = read_file();
  check(length);
  rad_install();
  const RadStatus status =
      rad_play(RadModule{radplay_dos.buffer, static_cast<std::uint16_t>(length)});
  if (status == 1) {
    write("radplay: no AdLib card answers at 388h");
    console_new_line();
    pc::halt(kExitBadFile);
  }
  if (status != 0) {  // what the checks above have already refused
    about_the_file();
    write("the player refused the module");
    console_new_line();
    pc::halt(kExitBadFile);
  }
  write("radplay: ");
  write(state.file);
  write(", ");
  write_number(length);
  write(" bytes; a key stops it");
  console_new_line();
  write_name(length);
  const std::uint32_t start = bios_ticks();
  std::uint32_t shown = ~std::uint32_t{0};
  std::uint32_t changes = ~std::uint32_t{0};
  while (!key_waiting()) {
    const std::uint32_t ticks = bios_ticks() - start;
    if (ticks != shown || rad_player.pattern_changes != changes) {
      write_position(ticks);
      shown = ticks;
      changes = rad_player.pattern_changes;
    }
    delay_ms(10);
  }
  pc::bios_read_key();
  console_new_line();
}
