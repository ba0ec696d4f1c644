// The module walk and the validation of modules from files.
#include <gtest/gtest.h>

#include "rad/module.h"
#include "rad/validate.h"
#include "tests/rad/module_builder.h"

using namespace radtest;

namespace {

// Tests three levels of reading a module's bytes: the directory walk that records offsets, the
// walk through a pattern's stored lines and events, and the checks that accept or reject bytes.
// Modules come from the builder, whose reported offsets serve as expected values, and damaged ones
// are made by cutting or patching the built bytes. The small helpers here wrap a byte vector as a
// RadModule, run one walk or check and return its result for comparison. Validation results
// separate a fault, which rejects the file and carries an offset, from warnings, which leave it
// accepted.
ModuleIndex walk(const std::vector<std::uint8_t>& bytes) {
  ModuleIndex index;
  // The length is held in 16 bits, so callers pass at most 65535 bytes; a longer vector would wrap
  // to a small length.
  module_walk(RadModule{bytes.data(), static_cast<std::uint16_t>(bytes.size())}, index);
  return index;
}

TEST(ModuleWalk, FindsTheDirectoryAfterTheHeaderAndTheDescription) {
  struct Case {
    const char* name;
    Module module;
    std::uint16_t first_instrument;  // offset of instrument 1's record
  };
  // The header takes 18 bytes, so with no description the instrument's number byte is at 18 and
  // its register bytes, which the index points to, at 19. An empty description adds only its 0
  // byte, giving 20; three characters and the 0 byte give 23.
  const Case cases[] = {
      {"no description", {.flags = 0x02, .instruments = {{1, kOrgan}}}, 19},
      {"a description of no text", {.flags = 0x82, .instruments = {{1, kOrgan}}}, 20},
      {"a description", {.flags = 0x82, .description = "Hi\x01", .instruments = {{1, kOrgan}}}, 23},
  };
  for (const Case& c : cases) {
    const Built b = c.module.build();
    const ModuleIndex index = walk(b.bytes);
    EXPECT_EQ(index.instrument[0], c.first_instrument) << c.name;
    EXPECT_EQ(index.order_list, b.order_list) << c.name;
    EXPECT_EQ(index.pattern_table, b.pattern_table) << c.name;
    EXPECT_EQ(index.order_length, 1) << c.name;
  }
}

TEST(ModuleWalk, RecordsOnlyListedInstrumentsInAnyOrder) {
  // Flags 42h hold speed 2 in the low bits and the slow timer in bit 6. A stored instrument takes
  // 12 bytes, its number and 11 register bytes, so the number bytes are at 18, 30 and 42, and
  // instruments 9 and 2 get offsets 19 and 31.
  const Module m{.flags = 0x42, .instruments = {{9, kOrgan}, {2, kBell}, {40, kBell}}};
  const ModuleIndex index = walk(m.bytes());
  EXPECT_EQ(index.initial_speed, 2);
  EXPECT_EQ(index.slow_timer, 1);
  for (int n = 1; n <= 31; ++n) {
    const std::uint16_t expected = n == 9 ? 19 : n == 2 ? 31 : 0;  // 40 has no place
    EXPECT_EQ(index.instrument[n - 1], expected) << n;
  }
}

TEST(ModuleWalk, AnEmptyInstrumentListLeavesEveryInstrumentUndefined) {
  const ModuleIndex index = walk(Module{}.bytes());
  // 0 can stand for "undefined" because offset 0 lies in the header, where no instrument record
  // can start.
  for (std::uint16_t offset : index.instrument) EXPECT_EQ(offset, 0);
}

TEST(ModuleWalk, ASecondModuleInheritsNoInstrumentOffsets) {
  // Both walks fill the same index on purpose. The first sets entry 4 to 19; the second module
  // lacks instrument 5, so the walk itself has to clear what the last one left.
  ModuleIndex index;
  const auto first = Module{.instruments = {{5, kOrgan}}}.bytes();
  const auto second = Module{.instruments = {{1, kOrgan}}}.bytes();
  module_walk(RadModule{first.data(), static_cast<std::uint16_t>(first.size())}, index);
  module_walk(RadModule{second.data(), static_cast<std::uint16_t>(second.size())}, index);
  EXPECT_EQ(index.instrument[4], 0);
  EXPECT_EQ(index.instrument[0], 19);
}

TEST(ModuleWalk, PatternOffsetsComeFromTheTable) {
  // Pattern 3 is stored while pattern 0 is only named by the order list, so its table entry stays
  // 0.
  const Built b = Module{.orders = {0, 3}, .patterns = {{3, {{0, {ev(0, A4)}}}}}}.build();
  const RadModule m{b.bytes.data(), static_cast<std::uint16_t>(b.bytes.size())};
  const ModuleIndex index = walk(b.bytes);
  EXPECT_EQ(module_pattern_offset(m, index, 0), 0);  // not stored: 64 empty lines
  EXPECT_EQ(module_pattern_offset(m, index, 3), b.pattern[3]);
  EXPECT_EQ(module_pattern_offset(m, index, 32), 0);  // no such pattern
  EXPECT_EQ(module_order_entry(m, index, 1), 3);
  EXPECT_EQ(module_order_entry(m, index, 2), -1);  // past the order list
}

// --- The walk through a pattern's stored lines ---

// What a walk reads: each line as "L:" then its events' channel bytes and parameters, and why
// it stopped. With `skip`, the events are left unread and pattern_next_line steps past them.
struct Walked {
  std::string text;
  PatternEnd end;
  std::uint32_t at;  // where the walk stopped
};

Walked walk_pattern(const std::vector<std::uint8_t>& bytes, std::uint16_t at, bool skip = false) {
  const RadModule m{bytes.data(), static_cast<std::uint16_t>(bytes.size())};
  Walked w{};
  PatternWalk walk = pattern_walk(m, at);
  while (pattern_next_line(walk)) {
    // Positions are written relative to the pattern's start, so expected texts don't depend on how
    // long the header and directory are.
    w.text += std::to_string(walk.line) + "@" + std::to_string(walk.line_at - at) + ":";
    PatternEvent e;
    // A cut event ends this loop just as a line's last event does. The next pattern_next_line call
    // must then return false, and only walk.end tells the two cases apart.
    while (!skip && pattern_next_event(walk, e)) {
      // The channel byte is printed as read, with its "last event" bit: channel 8 as a line's last
      // event shows as 136, which is 128 + 8.
      w.text += " " + std::to_string(e.channel) + "/" + std::to_string(e.parameter);
    }
    w.text += ";";
  }
  w.end = walk.end;
  w.at = walk.at;
  return w;
}

TEST(PatternWalk, ReadsEachLineAndEventUpToTheLastLine) {
  // Line 1: an event with an effect (4 bytes), then one without (3); line 5: one event.
  const Built b =
      Module{
          .patterns = {{0, {{1, {ev(0, A4, 1, 15, 7), ev(8, B4)}}, {5, {ev(12, C4, 0, 10, 99)}}}}}}
          .build();
  const std::uint16_t at = static_cast<std::uint16_t>(b.pattern[0]);
  for (bool skip : {false, true}) {
    const Walked w = walk_pattern(b.bytes, at, skip);
    EXPECT_EQ(w.text, skip ? "1@0:;5@8:;" : "1@0: 0/7 136/0;5@8: 140/99;") << skip;
    EXPECT_EQ(w.end, PatternEnd::done);
    EXPECT_EQ(w.at, b.bytes.size());
  }
  // A pattern without stored lines, and bytes after the last line, which are never read.
  EXPECT_EQ(walk_pattern(b.bytes, 0).text, "");
  EXPECT_EQ(walk_pattern(b.bytes, 0).end, PatternEnd::done);
  auto longer = b.bytes;
  longer.insert(longer.end(), {0x07, 0x80, 0x49});
  EXPECT_EQ(walk_pattern(longer, at).text, "1@0: 0/7 136/0;5@8: 140/99;");
}

// The stop position is the start of the item that could not be read, not the byte where the data
// ran out: a cut parameter at +4 still reports +1, where its event begins. A line whose header
// fits but whose event is cut is still returned, hence the text "1@0:;".
TEST(PatternWalk, StopsWhereTheNextReadWouldLeaveTheModuleOrTheLines) {
  const Built b = Module{.patterns = {{0, {{1, {ev(0, A4, 1, 15, 7)}}, {2, {ev(1, B4)}}}}}}.build();
  const std::uint16_t at = static_cast<std::uint16_t>(b.pattern[0]);
  const std::size_t size = b.bytes.size();  // line 1 at +0 (5 bytes), line 2 at +5 (4 bytes)
  struct Case {
    const char* name;
    std::size_t length;  // of the module, cut
    int header;          // >= 0: line 2's header replaced
    const char* text;
    PatternEnd end;
    std::uint32_t stop;  // from the pattern's start
  };
  const Case cases[] = {
      {"the header of line 2 cut", size - 4, -1, "1@0: 128/7;", PatternEnd::header_past_end, 5},
      {"the parameter byte cut", at + 4u, -1, "1@0:;", PatternEnd::event_past_end, 1},
      {"the effect byte cut", at + 3u, -1, "1@0:;", PatternEnd::event_past_end, 1},
      {"the last byte cut", size - 1, -1, "1@0: 128/7;2@5:;", PatternEnd::event_past_end, 6},
      {"line 2 numbered 64", size, 64, "1@0: 128/7;", PatternEnd::line_above_63, 5},
      {"line 2 numbered 127, last", size, 0xFF, "1@0: 128/7;", PatternEnd::line_above_63, 5},
      {"line 2 numbered 63", size, 0xBF, "1@0: 128/7;63@5: 129/0;", PatternEnd::done, 9},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(b.bytes.begin(), b.bytes.begin() + c.length);
    if (c.header >= 0) bytes[at + 5] = static_cast<std::uint8_t>(c.header);
    const Walked w = walk_pattern(bytes, at);
    EXPECT_EQ(w.text, c.text) << c.name;
    EXPECT_EQ(w.end, c.end) << c.name;
    EXPECT_EQ(w.at, at + c.stop) << c.name;
    // Left unread, the events are stepped over with the same bounds.
    EXPECT_EQ(walk_pattern(bytes, at, true).end, c.end) << c.name;
  }
}

// Status 3 means the signature differs and 4 that the version does.
TEST(ModuleCheck, ComparesFourSignatureBytesAndTheVersion) {
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    RadStatus status;
  };
  const Case cases[] = {
      {"as built", 0, 'R', 0},   {"the rest of the signature is not compared", 4, 'x', 0},
      {"first byte", 0, 'r', 3}, {"fourth byte", 3, '!', 3},
      {"version", 16, 0x11, 4},
  };
  for (const Case& c : cases) {
    auto bytes = Module{}.bytes();
    bytes[c.at] = c.value;
    EXPECT_EQ(module_check(RadModule{bytes.data(), static_cast<std::uint16_t>(bytes.size())}),
              c.status)
        << c.name;
  }
  // With four bytes the signature matches but the version at offset 16 is missing, which gives 4.
  // With three, the signature itself is incomplete, which gives 3.
  const std::uint8_t too_short[] = {'R', 'A', 'D', ' '};
  EXPECT_EQ(module_check(RadModule{too_short, 4}), 4);
  EXPECT_EQ(module_check(RadModule{too_short, 3}), 3);
}

// --- Validation of files ---

RadValidation validate(const std::vector<std::uint8_t>& bytes) {
  return rad_validate(bytes.data(), bytes.size());
}

// The offsets expected in the rejection test follow from this layout: description at 18-22,
// instrument record at 23-34, the list's 0 byte at 35, order length at 36, order entries at 37-38,
// pattern table from 39. Changing the description, instruments or orders moves them.
const Module kGood{.flags = 0x82,
                   .description = "Test",
                   .instruments = {{1, kOrgan}},
                   .orders = {0, 1},
                   .patterns = {{0, {{0, {ev(0, A4, 1), fx(1, 13, 0)}}}},
                                {1, {{2, {ev(0, B4, 1, 1, 5)}}, {63, {ev(3, OFF)}}}}}};

TEST(Validate, AcceptsAWellFormedModuleWithoutWarnings) {
  const RadValidation v = validate(kGood.bytes());
  EXPECT_TRUE(v.ok()) << rad_finding_line(v.fault_at);
  EXPECT_TRUE(v.warnings.empty());
}

// Each case damages one thing in a good module, so the fault can have only that cause. The offset
// names the start of the damaged structure: an order list cut at 38 reports 36, its length byte,
// and a bad pattern offset reports its table entry, though the patched byte is the entry's high
// one.
TEST(Validate, RejectsStructureOutsideTheFile) {
  const Built b = kGood.build();
  const std::uint32_t p1 = b.pattern[1];
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    RadFault fault;
    std::uint32_t offset;
  };
  auto cut = [&](std::size_t n) {
    return std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.begin() + n);
  };
  auto with = [&](std::size_t at, std::uint8_t v) {
    auto bytes = b.bytes;
    bytes[at] = v;
    return bytes;
  };
  auto long_file = b.bytes;
  // The padding follows a complete module, so the size is the only thing wrong with it.
  long_file.resize(65536);
  const Case cases[] = {
      {"empty", {}, RadFault::short_header, 0},
      {"inside the header", cut(17), RadFault::short_header, 17},
      {"signature", with(1, 'a'), RadFault::bad_signature, 1},
      {"version", with(16, 0x20), RadFault::bad_version, 16},
      {"description without its 0 byte", cut(21), RadFault::description_past_end, 18},
      {"instrument record cut", cut(30), RadFault::instrument_list_past_end, 23},
      {"instrument list without its 0 byte", cut(35), RadFault::instrument_list_past_end, 35},
      {"order length missing", cut(36), RadFault::order_list_past_end, 36},
      {"order list cut", cut(38), RadFault::order_list_past_end, 36},
      {"pattern table cut", cut(b.pattern_table + 63), RadFault::pattern_table_past_end,
       b.pattern_table},
      {"pattern offset outside", with(b.pattern_table + 3, 0x70), RadFault::pattern_offset_outside,
       b.pattern_table + 2},
      {"event cut", cut(p1 + 3), RadFault::event_past_end, p1 + 1},
      {"effect parameter cut", cut(p1 + 4), RadFault::event_past_end, p1 + 1},
      {"last line without its bit 7", with(p1 + 5, 63), RadFault::line_header_past_end,
       static_cast<std::uint32_t>(b.bytes.size())},
      {"more than 65535 bytes", long_file, RadFault::too_long, kRadWholeFile},
  };
  for (const Case& c : cases) {
    const RadValidation v = validate(c.bytes);
    EXPECT_EQ(v.fault, c.fault) << c.name << ": " << rad_finding_line(v.fault_at);
    EXPECT_EQ(v.fault_at.offset, c.offset) << c.name << ": " << rad_finding_line(v.fault_at);
  }
}

// A file's size alone shows a file too long to be a module, with the fault line the whole file
// gives; any size up to 65535 passes, whatever the bytes turn out to be.
TEST(Validate, TheSizeAloneShowsAFileTooLong) {
  // All bytes are 0, so the signature is wrong too; the result must still be the size fault, as
  // the length comes first.
  const std::vector<std::uint8_t> long_file(65536);
  const RadValidation whole = validate(long_file);
  // Only a length is passed, so the 60 MiB case needs no buffer of that size.
  for (const std::size_t length : {std::size_t{65536}, std::size_t{60} << 20}) {
    const RadValidation v = rad_validate_length(length);
    EXPECT_EQ(v.fault, RadFault::too_long) << length;
    EXPECT_EQ(v.fault_at.offset, kRadWholeFile);
    EXPECT_EQ(rad_finding_line(v.fault_at),
              "too big for a module: " + std::to_string(length) + " bytes, at most 65535");
  }
  EXPECT_EQ(rad_finding_line(rad_validate_length(65536).fault_at),
            rad_finding_line(whole.fault_at));
  for (const std::size_t length : {std::size_t{0}, std::size_t{18}, std::size_t{65535}}) {
    EXPECT_TRUE(rad_validate_length(length).ok()) << length;
  }
}

TEST(Validate, WarnsOnceAboutWhatThePlayerTolerates) {
  const Module m{
      .instruments = {{1, kOrgan}, {33, kBell}},
      .orders = {40, 0x85, 0x83, 0x82, 0},
      .patterns = {
          {0, {{0, {raw(9, 0x49, 0x10), ev(0, A4, 7), ev(1, A4, 7)}}, {70, {ev(0, A4)}}}}}};
  const RadValidation v = validate(m.bytes());
  // All of these oddities have to leave the module accepted; the texts below mean nothing if a
  // fault ended validation early.
  ASSERT_TRUE(v.ok()) << rad_finding_line(v.fault_at);
  std::vector<std::string> texts;
  for (const RadFinding& w : v.warnings) texts.push_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "instrument number 33 is above 31 and is ignored",
                       "order position 0 names pattern 40, above 31; it plays as an empty pattern",
                       "order position 1 jumps to 5, past the order list; playback goes on at "
                       "position 0",
                       "order position 2 leads into a cycle of jump markers; playback goes on with "
                       "order entry 0",
                       "pattern 0 line 0: channel 9 is above 8; its events are skipped",
                       "pattern 0 line 0: instrument 7 is not defined; it loads nothing",
                       "pattern 0: line number 70 is above 63; it and the rest never play",
                   }));
}

}  // namespace
