// The advert's fields as their one table declares them: documented, defaulted, and written,
// decoded and split back the same way.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "advert/advert_file.h"
#include "advert/content.h"
#include "assets/figure_font.h"
#include "assets/tune.h"

namespace {

constexpr std::uint8_t kBoth = kContentLoaderPart | kContentScrollerPart;

// Gives -1 for a key the table lacks. The tests index with the result unchecked, so the keys they
// name must be in kAdvertFields.
int index_of(const std::string& key) {
  for (int i = 0; i < advert::kFieldCount; ++i)
    if (key == advert::kAdvertFields[i].field.key) return i;
  return -1;
}

// Compares the keys as sets, so a key without a row in the docs fails, and so does a row left
// behind by a key that is gone. A document that cannot be opened gives an empty set and fails too.
TEST(AdvertFields, EveryKeyHasItsLineInTheDocs) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/docs/advert.md");
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> documented;
  // Matches table rows that open with the key in backticks. Only lower-case letters and
  // underscores count, so a key with a digit in it would pass for undocumented.
  const std::regex row(R"(^\| `([a-z_]+)` \|)");
  std::string line;
  for (std::istringstream lines(text.str()); std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) documented.insert(m[1]);
  }
  std::set<std::string> keys;
  for (const advert::FieldEntry& f : advert::kAdvertFields) keys.insert(f.field.key);
  EXPECT_EQ(documented, keys);
}

// An unknown key's fault names every key, the files last, as the reader reads them.
TEST(AdvertFields, AnUnknownKeysFaultNamesEveryKey) {
  const advert::ReadResult r = advert::read_advert_text("colour = 3", "x.toml", advert::Advert{});
  const std::string prefix = "x.toml:1:1: unknown key 'colour' (an advert has ";
  ASSERT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
  std::string listed = r.error.substr(prefix.size());
  // Both joints become one space, 'a, b and c' turning into 'a b c', so that the comparison needs
  // no rule for where the 'and' falls. The closing bracket stays and is added to `want` below.
  for (const std::string& joint : {std::string(", "), std::string(" and ")})
    for (std::size_t at; (at = listed.find(joint)) != std::string::npos;)
      listed.replace(at, joint.size(), " ");
  std::vector<std::string> keys, files;
  for (const advert::FieldEntry& f : advert::kAdvertFields)
    (f.kind == advert::Kind::kModule ? files : keys).push_back(f.field.key);
  keys.insert(keys.end(), files.begin(), files.end());
  std::string want;
  for (const std::string& k : keys) want += (want.empty() ? "" : " ") + k;
  EXPECT_EQ(listed, want + ")");
}

TEST(AdvertFields, TheDefaultsAreTheTablesAndTheRestIsRequired) {
  const advert::Advert& d = advert::advert_defaults();
  // One zero byte is a field that is there but holds nothing; a vector without bytes, as the
  // required fields have below, is a field not given.
  EXPECT_EQ(d.fields[index_of("banner")], std::vector<std::uint8_t>{0});
  EXPECT_EQ(d.fields[index_of("closing")], std::vector<std::uint8_t>{0});
  // The module's size comes first, low byte then high: 0x1234 bytes would start 34 12.
  std::vector<std::uint8_t> own{static_cast<std::uint8_t>(TuneModuleBytes),
                                static_cast<std::uint8_t>(TuneModuleBytes >> 8)};
  own.insert(own.end(), TuneModule, TuneModule + TuneModuleBytes);
  EXPECT_EQ(d.fields[index_of("tune")], own);
  // The colours as the block holds them, three DAC levels: the board's own.
  EXPECT_EQ(d.fields[index_of("ball_colour")], (std::vector<std::uint8_t>{40, 0, 0}));
  EXPECT_EQ(d.fields[index_of("strip_colour")], (std::vector<std::uint8_t>{40, 0, 0}));
  // At these two values the scroller's arithmetic changes nothing: the difference from kSweepBlue
  // is 0, and a shade level s becomes s * 60 / 60.
  EXPECT_EQ(d.fields[index_of("line_colour")], (std::vector<std::uint8_t>{0, 0, 63}));
  EXPECT_EQ(d.fields[index_of("message_colour")], (std::vector<std::uint8_t>{60, 60, 60}));
  for (const char* required : {"letters", "strip", "message"})
    EXPECT_TRUE(d.fields[index_of(required)].empty()) << required;

  // Read over nothing, a file needs what has no default, in the order the reader reads.
  const struct {
    const char* toml;
    const char* says;
  } cases[] = {
      {"", "x.toml: no 'letters': the advert needs the figure's letters"},
      {"letters = \"A\"", "x.toml: no 'strip': the advert needs the strip's lines"},
      {"letters = \"A\"\nstrip = [\"a\"]",
       "x.toml: no 'message': the advert needs the scroller's message"},
  };
  // Each file supplies what the one before lacked, so the faults also fix the order in which the
  // fields are looked for.
  for (const auto& k : cases) {
    const advert::ReadResult r = advert::read_advert_text(k.toml, "x.toml", advert::Advert{});
    EXPECT_EQ(r.error, k.says);
  }
  // The base advert is empty here, so the values left out can only come from the reader's own
  // defaults.
  const advert::ReadResult r = advert::read_advert_text(
      "letters = \"A\"\nstrip = [\"a\"]\nmessage = \"A\"", "x.toml", advert::Advert{});
  ASSERT_TRUE(r.ok()) << r.error;
  for (const char* key : {"banner", "closing", "tune", "ball_colour", "strip_colour", "line_colour",
                          "message_colour"})
    EXPECT_EQ(r.advert.fields[index_of(key)], d.fields[index_of(key)]) << key;
}

TEST(AdvertFields, ABlockSplitsBackIntoTheFieldsItWasWrittenFrom) {
  const advert::Advert board = advert::default_advert();
  const advert::ReadResult test_advert =
      advert::read_advert_file(std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml", board);
  ASSERT_TRUE(test_advert.ok()) << test_advert.error;
  for (const advert::Advert& a : {board, test_advert.advert}) {
    for (int i = 0; i < advert::kFieldCount; ++i) {
      if (advert::kAdvertFields[i].part != 0) {
        EXPECT_FALSE(a.fields[i].empty()) << i;
      }
    }
    const std::vector<std::uint8_t> block = advert::content_block(a, kBoth);
    // Fields outside the block are compared as well, which holds only while both adverts leave the
    // name empty.
    EXPECT_EQ(
        advert::advert_from_block(block.data(), static_cast<std::uint32_t>(block.size())).fields,
        a.fields);
    // A block of one part gives that part's fields alone.
    const std::vector<std::uint8_t> scroller = advert::content_block(a, kContentScrollerPart);
    const advert::Advert split =
        advert::advert_from_block(scroller.data(), static_cast<std::uint32_t>(scroller.size()));
    for (int i = 0; i < advert::kFieldCount; ++i) {
      if (advert::kAdvertFields[i].part == kContentScrollerPart)
        EXPECT_EQ(split.fields[i], a.fields[i]) << i;
      else
        EXPECT_TRUE(split.fields[i].empty()) << i;
    }
  }
  // The records decoded from an advert hold its texts, as the programs read them.
  const advert::Content content(test_advert.advert);
  ObjectPoint points[kMaxFigurePoints];
  // figure_layout fills `points` as it returns the count, so it must run before the comparison of
  // the first point. The expected figure is computed from the letters, not written out.
  ASSERT_EQ(content.loader.point_count, figure_layout("W0RM", points));
  EXPECT_EQ(content.loader.ObjectPoints[0].x, points[0].x);
  EXPECT_EQ(content.loader.line_count, 4);
  // The three spaces at the end belong to the message: band_advance goes from the last character
  // straight to the first, so they part the repeats.
  EXPECT_EQ(std::string(content_text(content.scroller.ScrollMessage).view()),
            "THE WORMHOLE BBS 555-0100 - SYSOP: GANTRY - DOORS, FILES, ECHOES - CALL NOW!   ");
  EXPECT_EQ(content.scroller.closing_line_count, 3);
  // A block that is damaged splits into nothing.
  std::vector<std::uint8_t> damaged = advert::content_block(board, kBoth);
  // One flipped bit must be enough to lose the whole block, with no field kept from the part
  // before it.
  damaged.back() ^= 1;
  for (const auto& field :
       advert::advert_from_block(damaged.data(), static_cast<std::uint32_t>(damaged.size())).fields)
    EXPECT_TRUE(field.empty());
}

// A field the block does not hold (the board's name) is the file's own: read from it, never from
// the advert it is read over, no fault when left out, and nothing of the block.
TEST(AdvertFields, TheNameIsTheFilesOwnAndNoPartOfTheBlock) {
  const advert::Advert board = advert::default_advert();
  EXPECT_EQ(advert::board_name(board), "");
  const advert::ReadResult named =
      advert::read_advert_text("name = \"The W\u00f6rmhole \u2500 24h\"", "x.toml", board);
  ASSERT_TRUE(named.ok()) << named.error;
  EXPECT_EQ(advert::board_name(named.advert), "The W\xc3\xb6rmhole \xe2\x94\x80 24h");
  // The 18 characters take one byte each after the count byte; kept as UTF-8 they would take 21.
  EXPECT_EQ(named.advert.fields[index_of("name")].size(), 1u + 18);  // code page 437, counted
  EXPECT_EQ(advert::content_block(named.advert, kBoth), advert::content_block(board, kBoth));
  // The base is the named advert: its strip and message fill the gaps, its name must not.
  const advert::ReadResult unnamed =
      advert::read_advert_text("letters = \"W\"", "x.toml", named.advert);
  ASSERT_TRUE(unnamed.ok()) << unnamed.error;
  EXPECT_EQ(advert::board_name(unnamed.advert), "");
  // Column 8 is the opening quote; the euro sign's fault points at the character itself, column
  // 10. The 36 digits are one over the limit.
  const struct {
    const char* toml;
    const char* says;
  } faults[] = {
      {"name = \"\"", "x.toml:1:8: the name is empty"},
      {"name = \""
       "123456789012345678901234567890123456\"",
       "x.toml:1:8: the name is 36 characters long; it holds 35 at most, as a SAUCE record's "
       "title"},
      {"name = \"a\u20acb\"", "x.toml:1:10: name: the text screen's font (code page 437) has no"},
      {"name = 7", "x.toml:1:8: name must be a text in double quotes"},
  };
  for (const auto& k : faults) {
    const advert::ReadResult r = advert::read_advert_text(k.toml, "x.toml", board);
    EXPECT_EQ(r.error.rfind(k.says, 0), 0u) << r.error;
  }
}

}  // namespace
