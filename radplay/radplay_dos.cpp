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
// A row of the screen holds 79 characters of a line: after an 80th the console has already
// moved to the next row, and the line's end would leave that one empty.
constexpr int kRowChars = 79;
constexpr int kLineChars = 255;
constexpr std::uint16_t kLargestRead = 0x8000;
constexpr std::uint32_t kLargestFile = 0xFFFFFFFF;  // DOS's file sizes are 32-bit

struct State {
  char file[kNameChars + 1];
  RadNote warnings[kMaxWarnings];
  int warning_count;
  char line[kLineChars];  // the line being built
  int line_length;
};
State state;

// A line is built whole by write and write_number, then shown by end_line or show. (Kept out
// of line: inlined at its many calls it would take a kilobyte from the module's room.)
[[gnu::noinline]] void write(const char* text) {
  while (*text && state.line_length < kLineChars) state.line[state.line_length++] = *text++;
}

// n in decimal, right-aligned in `width` characters.
void write_number(std::uint32_t n, int width = 0) {
  char text[kDecimalChars + 1];
  text[decimal_text(n, text, width)] = 0;
  write(text);
}

void put(const char* text, int length) {
  for (int i = 0; i < length; ++i) console_write(static_cast<std::uint8_t>(text[i]));
}

// The line as it is, where the cursor is (the position line, which rewrites itself).
void show() {
  put(state.line, state.line_length);
  state.line_length = 0;
}

// The line and a new line; a line longer than a row is broken at its last space that fits
// (within a word only when it has none), and goes on indented by two.
void end_line() {
  const char* s = state.line;
  const int n = state.line_length;
  int start = 0, indent = 0;
  while (indent + (n - start) > kRowChars) {
    const int limit = start + kRowChars - indent;  // the first character that does not fit
    int cut = limit;
    while (cut > start && s[cut] != ' ') --cut;
    const int next = cut > start ? cut + 1 : limit;
    if (cut == start) cut = limit;
    put(s + start, cut - start);
    console_new_line();
    put("  ", 2);
    indent = 2;
    start = next;
  }
  put(s + start, n - start);
  console_new_line();
  state.line_length = 0;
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
  end_line();
}

[[noreturn]] void usage(const char* problem, const char* word) {
  write("radplay: ");
  write(problem);
  write(word);
  end_line();
  write("usage: RADPLAY FILE");
  end_line();
  write("Plays a RAD version 1 module on the AdLib card, with the player of LOADER.COM;");
  end_line();
  write("a key stops it.");
  end_line();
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
  end_line();
  pc::halt(kExitBadFile);
}

// Reads the whole file into the buffer, or as much of it as fits; the file's length. What does
// not fit is read over the buffer's start, in as large reads as the first ones, only to be
// counted: such a file does not play. A device (NUL, CON, ...) is refused unread: its reads
// never end as a file's do. A read that returns less than it asked for has reached the end.
std::uint32_t read_file() {
  const pc::FileResult opened = pc::file_open(state.file);
  if (opened.error) cannot_read(opened.error);
  const pc::FileResult info = pc::file_info(opened.value);
  if (info.error || (info.value & pc::kFileIsDevice)) {
    pc::file_close(opened.value);
    if (info.error) cannot_read(info.error);
    about_the_file();
    write("a device, not a file");
    end_line();
    pc::halt(kExitBadFile);
  }
  const std::uint16_t capacity = radplay_dos.capacity;
  std::uint32_t length = 0;
  for (;;) {
    const std::uint16_t at = length < capacity ? static_cast<std::uint16_t>(length) : 0;
    const auto room = static_cast<std::uint16_t>(capacity - at);
    const std::uint16_t asked = room < kLargestRead ? room : kLargestRead;
    const pc::FileResult got = pc::file_read(opened.value, radplay_dos.buffer + at, asked);
    if (got.error) {
      pc::file_close(opened.value);
      cannot_read(got.error);
    }
    if (got.value > kLargestFile - length) {  // past what a DOS file holds: no file
      length = kLargestFile;
      break;
    }
    length += got.value;
    if (got.value < asked) break;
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
    end_line();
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
    end_line();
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
  write("\rorder ");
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
  show();
}

// The module's name, as trackers keep it: the first line of its description, when it has one
// (flag bit 7; the lines end at byte 1, the description at byte 0), indented, in code page 437.
void write_name(std::uint32_t length) {
  const std::uint8_t* m = radplay_dos.buffer;
  if (!(m[17] & 0x80) || m[18] <= 1) return;
  write("  ");
  for (std::uint32_t at = 18; at < length && m[at] > 1 && at < 18 + 76; ++at) {
    const char c[2] = {static_cast<char>(m[at] < 0x20 ? ' ' : m[at]), 0};
    write(c);
  }
  end_line();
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
    end_line();
    pc::halt(kExitBadFile);
  }
  if (status != 0) {  // what the checks above have already refused
    about_the_file();
    write("the player refused the module");
    end_line();
    pc::halt(kExitBadFile);
  }
  write("radplay: ");
  write(state.file);
  write(", ");
  write_number(length);
  write(" bytes; a key stops it");
  end_line();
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
