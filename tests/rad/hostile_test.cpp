// Modules that break the format's limits: the player stays inside the module's bytes, follows
// no jump chain for ever, and plays what it can. Each module is followed in memory by bytes
// that would start a note on channel 5 if the player read past the module's end.
#include <gtest/gtest.h>

#include "tests/rad/module_builder.h"
#include "tests/rad/player_run.h"

using namespace radtest;

namespace {

const std::vector<Instrument> kOrganOnly = {{1, kOrgan}};

struct Case {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t length;  // the module's length; the rest is never to be read
  std::vector<int> channel_0;
};

// Pattern p of a quick module: a note on line 0, then a break, 2 ticks at speed 1.
Pattern quick(std::uint8_t p, Tone tone) { return {p, {{0, {ev(0, tone, 1), fx(1, 13, 0)}}}}; }

// Ticks first, first + step, ... up to the last of the 72 ticks that a test plays.
std::vector<int> every(int first, int step) {
  std::vector<int> ticks;
  for (int t = first; t <= 72; t += step) ticks.push_back(t);
  return ticks;
}

Case whole(std::string name, const Module& m, std::vector<int> channel_0) {
  auto bytes = m.bytes();
  const std::size_t length = bytes.size();
  return {std::move(name), std::move(bytes), length, std::move(channel_0)};
}

std::vector<Case> cases() {
  std::vector<Case> list;
  {
    // The module ends inside the second event of line 0.
    const Built b =
        Module{.flags = 0x01,
               .instruments = kOrganOnly,
               .patterns = {{0, {{0, {ev(0, A4, 1), ev(5, A4, 1)}}, {1, {ev(5, B4, 1)}}}}}}
            .build();
    list.push_back({"an event cut by the end", b.bytes, b.bytes.size() - 5, {1, 65}});
  }
  {
    // A break to line 4 seeks through pattern 1, whose line 2 is cut inside its second event;
    // line 5 lies past the end.
    const Built b = Module{.flags = 0x01,
                           .instruments = kOrganOnly,
                           .orders = {0, 1},
                           .patterns = {{0, {{0, {ev(0, A4, 1), fx(1, 13, 4)}}}},
                                        {1, {{2, {ev(0, B4), ev(1, B4)}}, {5, {ev(5, B4, 1)}}}}}}
                        .build();
    list.push_back({"a break seeking past the end", b.bytes, b.pattern[1] + 1 + 3 + 1, {1, 63}});
  }
  {
    // The pattern's data lies wholly past the end.
    const Built b =
        Module{.flags = 0x01, .instruments = kOrganOnly, .patterns = {{0, {{0, {ev(5, A4, 1)}}}}}}
            .build();
    list.push_back({"a pattern offset at the end", b.bytes, b.pattern[0], {}});
  }
  {
    // Order entry 0 is inside, entries 1-2 and the pattern table are not.
    const Built b = Module{.flags = 0x01,
                           .instruments = kOrganOnly,
                           .orders = {0, 0, 0},
                           .patterns = {{0, {{0, {ev(5, A4, 1)}}}}}}
                        .build();
    list.push_back({"an order list and pattern table cut", b.bytes, b.order_list + 1, {}});
    list.push_back({"a module that ends inside an instrument", b.bytes, 18 + 5, {}});
  }
  {
    Module m{.flags = 0x01, .instruments = kOrganOnly};
    m.patterns = {
        {0,
         {{0,
           {raw(9, 0x49, 0x10), raw(0x19, 0x49, 0x10), raw(0x7F, 0x49, 0x1C, 5), ev(0, A4, 1)}}}}};
    list.push_back(whole("channels above 8 are skipped", m, {1, 65}));
  }
  list.push_back(whole(
      "pattern numbers above 31 are empty",
      Module{
          .flags = 0x01, .instruments = kOrganOnly, .orders = {40, 1}, .patterns = {quick(1, A4)}},
      {65}));
  list.push_back(whole("a jump past the order list goes to 0",
                       Module{.flags = 0x01,
                              .instruments = kOrganOnly,
                              .orders = {0, 0x85, 1},
                              .patterns = {quick(0, A4), quick(1, B4)}},
                       every(1, 2)));
  list.push_back(whole("a cycle of jumps plays order entry 0",
                       Module{.flags = 0x01,
                              .instruments = kOrganOnly,
                              .orders = {0, 0x82, 0x81},
                              .patterns = {quick(0, A4)}},
                       every(1, 2)));
  list.push_back(whole("order entry 0 a jump marker plays as an empty pattern",
                       Module{.flags = 0x01,
                              .instruments = kOrganOnly,
                              .orders = {0x81, 0},
                              .patterns = {quick(0, A4)}},
                       every(65, 2)));
  list.push_back(whole(
      "an empty order list plays nothing",
      Module{.flags = 0x01, .instruments = kOrganOnly, .orders = {}, .patterns = {quick(0, A4)}},
      {}));
  return list;
}

TEST(Hostile, ThePlayerStaysInsideTheModuleAndEndsEveryJumpChain) {
  for (const Case& c : cases()) {
    const Play p = play(c.bytes, 1500, {}, c.length);
    ASSERT_EQ(p.status, 0) << c.name;
    std::vector<int> starts = p.note_starts(0);
    std::erase_if(starts, [](int tick) { return tick > 72; });
    EXPECT_EQ(starts, c.channel_0) << c.name;
    EXPECT_TRUE(p.note_starts(5).empty()) << c.name << ": read past the end";
    // No tick writes registers of channels that do not exist (A9h-AFh, B9h-BCh, C9h-CFh).
    // The exit hook's reset, the last 214 writes, writes every register.
    ASSERT_GT(p.writes.size(), 214u);
    for (std::size_t i = 0; i + 214 < p.writes.size(); ++i) {
      const Write& w = p.writes[i];
      const int low = w.reg & 0x0F, group = w.reg & 0xF0;
      EXPECT_FALSE(w.irq > p.irq_at_play && (group == 0xA0 || group == 0xB0 || group == 0xC0) &&
                   low > 8)
          << c.name << std::hex << " register " << int{w.reg};
    }
  }
}

TEST(Hostile, OnlyTheFirstEventsOfACutLinePlay) {
  // Two events fit; the third, on channel 2, is cut after its channel byte.
  const Built b = Module{.flags = 0x01,
                         .instruments = kOrganOnly,
                         .patterns = {{0, {{0, {ev(0, A4, 1), ev(1, A4, 1), ev(2, A4, 1)}}}}}}
                      .build();
  const Play p = play(b.bytes, 100, {}, b.bytes.size() - 2);
  EXPECT_EQ(p.note_starts(0), std::vector<int>{1});
  EXPECT_EQ(p.note_starts(1), std::vector<int>{1});
  EXPECT_TRUE(p.note_starts(2).empty());
}

}  // namespace
