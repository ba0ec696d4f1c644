// advert --ansi: BANNER.ANS and CLOSING.ANS, read back by a small reader of ANSI colour sequences
// and SAUCE records, hold the characters and attributes of the text screens the programs leave,
// as their headless runs' --text-raw gives them, and a record of the board's name and the date.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = std::string(TEST_BINARY_DIR) + "/bin/";

struct Sauce {
  std::string id, title, author, group, date;
  std::uint32_t data_bytes = 0;
  int data_type = 0, file_type = 0, columns = 0, lines = 0, comments = 0, flags = 0;
  std::string font;
};

// A cell as a terminal shows it; `set` when the file wrote it.
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool set = false;
};

struct AnsFile {
  std::vector<std::array<Cell, 80>> rows;
  Sauce sauce;
  std::string fault;  // what the reader could not take; empty when it took it all
};

// Reads what board software shows: the bytes up to 1Ah, SGR sequences (0 reset, 1 bright, 5
// blink, 30-37 and 40-47 in ANSI's colour order), CR, LF and the wrap at 80 columns; then the
// SAUCE record, the file's last 128 bytes.
AnsFile read_ans(const std::string& bytes) {
  AnsFile f;
  constexpr int kPcOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI's colour n is the PC's kPcOrder[n]
  if (bytes.size() < 129) {
    f.fault = "shorter than a SAUCE record";
    return f;
  }
  const std::string r = bytes.substr(bytes.size() - 128);
  Sauce& s = f.sauce;
  s.id = r.substr(0, 7);
  s.title = r.substr(7, 35);
  s.author = r.substr(42, 20);
  s.group = r.substr(62, 20);
  s.date = r.substr(82, 8);
  s.data_bytes = test::le32(r, 90);
  s.data_type = static_cast<unsigned char>(r[94]);
  s.file_type = static_cast<unsigned char>(r[95]);
  s.columns = test::le16(r, 96);
  s.lines = test::le16(r, 98);
  s.comments = static_cast<unsigned char>(r[104]);
  s.flags = static_cast<unsigned char>(r[105]);
  s.font = r.substr(106, 22);
  if (bytes[s.data_bytes] != '\x1a' || s.data_bytes + 1 + 128 != bytes.size()) {
    f.fault = "no 1Ah after the data the record states";
    return f;
  }
  int row = 0, column = 0;
  std::uint8_t attribute = 0x07;
  const auto cell = [&]() -> Cell& {
    while (static_cast<int>(f.rows.size()) <= row) f.rows.emplace_back();
    return f.rows[row][column];
  };
  for (std::size_t i = 0; i < s.data_bytes; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      const std::size_t end = bytes.find('m', i);
      if (bytes[i + 1] != '[' || end == std::string::npos) {
        f.fault = "an escape that is no SGR sequence";
        return f;
      }
      std::string params = bytes.substr(i + 2, end - i - 2) + ";";
      for (std::size_t at = 0, next; (next = params.find(';', at)) != std::string::npos;
           at = next + 1) {
        const int p = std::stoi(params.substr(at, next - at));
        if (p == 0) attribute = 0x07;
        if (p == 1) attribute |= 0x08;
        if (p == 5) attribute |= 0x80;
        if (p >= 30 && p <= 37) attribute = (attribute & 0xF8) | kPcOrder[p - 30];
        if (p >= 40 && p <= 47) attribute = (attribute & 0x8F) | kPcOrder[p - 40] << 4;
      }
      i = end;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
    } else if (c < 0x20 && c != 0x09 && c != 0x0C) {
      f.fault = "control character " + std::to_string(c) + " in the data";
      return f;
    } else {
      cell() = {c, attribute, true};
      if (++column == 80) column = 0, ++row;
    }
  }
  return f;
}

// The cells of the text screen that the headless run of a program with the advert leaves.
std::string text_raw(const std::string& program, const fs::path& advert, const fs::path& dir) {
  const fs::path raw = dir / (program + ".raw");
  const test::ShellResult r =
      test::shell(kBin + program + " --headless --key-at 0.3 --quiet " + "--advert " +
                  advert.string() + " --text-raw " + raw.string());
  EXPECT_EQ(r.code, 0) << r.output;
  return test::slurp(raw);
}

// Every row the file holds is the screen's row: the cells it writes with their characters and
// attributes, and past them only blanks on black; the screen's rows after its last hold nothing.
void expect_the_screen(const AnsFile& f, const std::string& screen) {
  ASSERT_EQ(f.fault, "");
  ASSERT_EQ(screen.size(), 4000u);
  ASSERT_LE(f.rows.size(), static_cast<std::size_t>(f.sauce.lines));
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      SCOPED_TRACE(std::to_string(row) + ":" + std::to_string(column));
      const auto character = static_cast<std::uint8_t>(screen[2 * (80 * row + column)]);
      const auto attribute = static_cast<std::uint8_t>(screen[2 * (80 * row + column) + 1]);
      const Cell shown = row < static_cast<int>(f.rows.size()) ? f.rows[row][column] : Cell{};
      if (shown.set) {
        EXPECT_EQ(shown.character, character);
        EXPECT_EQ(shown.attribute, attribute);
      } else {
        EXPECT_TRUE(character == ' ' || character == 0) << int(character);
        EXPECT_EQ(attribute & 0x70, 0);
      }
    }
  }
}

class AdvertAnsi : public test::InFreshDir<> {};

TEST_F(AdvertAnsi, TheTextScreensReadBackAsTheProgramsLeaveThem) {
  const fs::path dir = dir_;
  // The board's own and an advert of blanks, lines and backgrounds: a banner of two lines with
  // a blue background and |16's blanks, closing lines that fill the 80 columns (the PC's text
  // screen wraps there, and the line's end then starts a row more: 6 rows of 4 lines).
  std::ofstream(dir / "own.toml")
      << "name = \"The W\\u00f6rmhole\"\n"
         "banner = \"|31 white on blue |L_|14yellow|1605|08grey |79on grey\"\n"
         "closing = [\""
      << std::string(80, '=') << "\", \"\", \"   in \\u2500 a line \\u2500\", \""
      << std::string(79, '-') << "x\"]\n";
  const struct {
    fs::path advert;
    const char* title;
    int banner_lines, closing_lines;
  } cases[] = {
      {std::string(TEST_SOURCE_DIR) + "/assets/tuh.advert.toml", "TUH, The Underhall", 1, 8},
      {std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml", "W0RM BBS", 1, 3},
      {dir / "own.toml", "The W\x94rmhole", 2, 6},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.advert);
    const fs::path out = dir / "ans";
    fs::remove_all(out);
    const test::ShellResult r = test::shell("SOURCE_DATE_EPOCH=1700000000 " + kBin + "advert " +
                                            k.advert.string() + " --ansi " + out.string());
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(r.output, "");
    const struct {
      const char* file;
      const char* program;
      int lines;
    } files[] = {{"BANNER.ANS", "loader", k.banner_lines},
                 {"CLOSING.ANS", "scroller", k.closing_lines}};
    for (const auto& f : files) {
      SCOPED_TRACE(f.file);
      const AnsFile ans = read_ans(test::slurp(out / f.file));
      EXPECT_EQ(ans.sauce.id, "SAUCE00");
      EXPECT_EQ(ans.sauce.title, k.title + std::string(35 - std::string(k.title).size(), ' '));
      EXPECT_EQ(ans.sauce.author, std::string(20, ' '));
      EXPECT_EQ(ans.sauce.group, std::string(20, ' '));
      EXPECT_EQ(ans.sauce.date, "20231114");  // 1700000000 s: 2023-11-14 22:13:20 UTC
      EXPECT_EQ(ans.sauce.data_type, 1);
      EXPECT_EQ(ans.sauce.file_type, 1);
      EXPECT_EQ(ans.sauce.columns, 80);
      EXPECT_EQ(ans.sauce.lines, f.lines);
      EXPECT_EQ(ans.sauce.comments, 0);
      EXPECT_EQ(ans.sauce.flags, 0x0C);
      EXPECT_EQ(ans.sauce.font, std::string("IBM VGA") + std::string(15, '\0'));
      expect_the_screen(ans, text_raw(f.program, k.advert, dir));
      // The board's own banner starts with its dark grey frame, as docs/advert.md says.
      if (std::string(k.title) == "TUH, The Underhall" && f.program == std::string("loader")) {
        EXPECT_EQ(test::slurp(out / f.file).substr(0, 13), "\x1b[0;1;30;40m\xc4");
      }
    }
  }
}

TEST_F(AdvertAnsi, TheDateIsTodaysOrSourceDateEpochsAndABadOneIsRefused) {
  const fs::path dir = dir_;
  const std::string board = std::string(TEST_SOURCE_DIR) + "/assets/tuh.advert.toml";
  const auto date = [&](const std::string& environment) {
    fs::remove_all(dir / "ans");
    const test::ShellResult r = test::shell(environment + " " + kBin + "advert " + board +
                                            " --ansi " + (dir / "ans").string());
    EXPECT_EQ(r.code, 0) << r.output;
    return read_ans(test::slurp(dir / "ans" / "BANNER.ANS")).sauce.date;
  };
  EXPECT_EQ(date("SOURCE_DATE_EPOCH=0"), "19700101");
  EXPECT_EQ(date("SOURCE_DATE_EPOCH=253402300799"), "99991231");
  // Without it, today's (the day before the run or after it, should midnight fall between).
  const std::string before = test::shell("date +%Y%m%d").output.substr(0, 8);
  const std::string made = date("env -u SOURCE_DATE_EPOCH");
  const std::string after = test::shell("date +%Y%m%d").output.substr(0, 8);
  EXPECT_TRUE(made == before || made == after) << made;
  for (const char* bad : {"", "-1", "1e9", "253402300800", " 5", "0x10"}) {
    SCOPED_TRACE(bad);
    const test::ShellResult r =
        test::shell("SOURCE_DATE_EPOCH='" + std::string(bad) + "' " + kBin + "advert " + board +
                    " --ansi " + (dir / "bad").string());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.output,
              "advert: SOURCE_DATE_EPOCH: needs a whole number of seconds since 1970, "
              "up to 253402300799 (9999-12-31), not '" +
                  std::string(bad) + "'\n");
    EXPECT_FALSE(fs::exists(dir / "bad"));
  }
}

}  // namespace
