// The check before the parser: what TOML allows passes, and each thing it forbids is found at
// its line and column, the first of them.
#include <gtest/gtest.h>

#include <string>

#include "advert/advert_file.h"
#include "advert/toml_check.h"

namespace {

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TomlCheck, WhatTomlAllowsPasses) {
  const std::string cases[] = {
      "",
      "letters = \"TUH\"\n",
      "\xEF\xBB\xBFletters = \"TUH\"\r\n",                             // a byte order mark, CR LF
      "b = \"\t\xE2\x94\x80 \\\" \\\\ \\u00e9\" # \xC3\xA9 \t\n",      // tab, escapes, comment
      "a = 'C:\\dir'\nb = '''x''''\nc = \"\"\"\n \"\" \\\" \"\"\"\n",  // quotes inside texts
      "m = \"\"\"a\\\n  b\"\"\"\nn = '''\r\nline\r\n'''\n",
      "a = [\n  \"x\", # c\n  \"y\",\n]\n",
      "a = " + repeated("[", 32) + repeated("]", 32) + "\n",
      "a" + repeated(".a", 31) + " = 1\n",
      "[" + repeated("a.", 31) + "a]\nb = 1\n",
      "[[t]]\nx = 1\n[[t]]\nx = 2\n",
      "q = {" + repeated(" a = {", 30) + " b = 1" + repeated(" }", 30) + " }\n",
      "many = [" + repeated("[1], ", 200) + "]\n",  // wide, not deep
      "\"a.b\".c = 1\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const advert::TomlTextFault f = advert::toml_text_fault(text);
    EXPECT_FALSE(f) << f.line << ":" << f.column << ": " << f.what;
    // And it is TOML: the reader parses it, to refuse only keys no advert has.
    const advert::ReadResult r = advert::read_advert_text(text, "t.toml", advert::default_advert());
    EXPECT_TRUE(r.ok() || r.error.find("unknown key") != std::string::npos) << r.error;
  }
}

TEST(TomlCheck, EachForbiddenThingIsFoundAtItsPlace) {
  const struct {
    std::string text;
    int line, column;
    const char* says;
  } cases[] = {
      {"letters = \xC3\xA9\n", 1, 11, "'\xC3\xA9' (U+00E9) outside a text or a comment"},
      {"a = 1\n\xCE\xA9 = 2\n", 2, 1, "'\xCE\xA9' (U+03A9) outside a text or a comment"},
      {"a = \xC2\x85\n", 1, 5, "U+0085 outside a text or a comment, where TOML allows only ASCII"},
      {"a = \"\xC3\xA9\" \xE2\x82\xAC\n", 1, 9, "'\xE2\x82\xAC' (U+20AC) outside"},
      {"a = \"x\xE9y\"\n", 1, 7, "byte E9h is not UTF-8"},
      {"# \xC0\x80\n", 1, 3, "byte C0h is not UTF-8"},                // an overlong form
      {"a = \"\xED\xA0\x80\"\n", 1, 6, "byte EDh is not UTF-8"},      // a surrogate
      {"a = \"\xF4\x90\x80\x80\"\n", 1, 6, "byte F4h is not UTF-8"},  // beyond U+10FFFF
      {"a = \"\xE2\x94", 1, 6, "byte E2h is not UTF-8"},              // cut short
      {"# a\x01 b\n", 1, 4, "control character U+0001 in a comment"},
      {"a = \"x\x7Fy\"\n", 1, 7, "control character U+007F in a text"},
      {"a = '''\n\x1B[31m'''\n", 2, 1, "control character U+001B in a text"},
      {std::string("a = 1\0\n", 7), 1, 6, "control character U+0000 outside a text or a comment"},
      {"a = 1\rb = 2\n", 1, 6, "a carriage return without a line feed after it"},
      {"a = \"x\r\n\"\n", 1, 7, "the text that opens at 1:5 has no closing \" on its line"},
      {"\nletters = \"T", 2, 13,
       "the text that opens at 2:11 has no closing \" before the file's end"},
      {"a = 'x\n", 1, 7, "has no closing ' on its line"},
      {"m = \"\"\"\nx\n", 3, 1,
       "the text that opens at 1:5 has no closing \"\"\" before the file's end"},
      {"a = \"\\\"\n", 1, 8, "has no closing \" on its line"},  // the quote is escaped
      {"a = " + repeated("[", 33), 1, 37, "nest more than 32 deep here"},
      {"a" + repeated(".a", 32) + " = 1\n", 1, 64, "nest more than 32 deep here"},
      {"[" + repeated("a.", 32) + "a]\n", 1, 65, "nest more than 32 deep here"},
      {"x = {" + repeated(" a = {", 40), 1, 197, "nest more than 32 deep here"},
      {repeated("{", 100), 1, 33, "nest more than 32 deep here"},  // no TOML, but no deeper
      // A bracket inside a table's name, closed: it closes the bracket, not the name.
      {"[a=" + repeated("[", 20) + "]" + repeated("[", 20), 1, 38, "nest more than 32 deep"},
      // The first fault is the one found.
      {"a = \"\x01\"\nb = \xC3\xA9\n", 1, 6, "control character U+0001 in a text"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    const advert::TomlTextFault f = advert::toml_text_fault(k.text);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.line, k.line) << f.what;
    EXPECT_EQ(f.column, k.column) << f.what;
    EXPECT_NE(f.what.find(k.says), std::string::npos) << f.what;
  }
}

// Each character of a text where it stands: escapes at their backslash, columns in characters,
// the quotes a multi-line text closes with that are its own, and no text where none opens.
TEST(TomlCheck, EachCharacterOfATextIsFoundWhereItStands) {
  const struct {
    std::string file;
    const char* places;  // "LINE:COLUMN" of each character, blank-separated
  } cases[] = {
      {"a = \"x\\U0001F600\xC3\xA9\\\\\"", "1:6 1:7 1:17 1:18"},
      {"a = 'x\\n'", "1:6 1:7 1:8"},
      {"a = \"\"\"\r\n\"a\"\"\"\"\"", "2:1 2:2 2:3 2:4"},
      {"a = '''x\n''''", "1:8 1:9 2:1"},
      {"a = \"\"\"x\\  \n \n  y\"\"\"", "1:8 3:3"},
      {"a = \"\"", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file);
    std::string places;
    for (const advert::TextCharacter& c : advert::text_characters(k.file, 4, 1, 5))
      places +=
          (places.empty() ? "" : " ") + std::to_string(c.line) + ":" + std::to_string(c.column);
    EXPECT_EQ(places, k.places);
  }
  EXPECT_TRUE(advert::text_characters("a = 1", 4, 1, 5).empty());
  EXPECT_TRUE(advert::text_characters("a = \"open", 4, 1, 5).empty());
}

}  // namespace
