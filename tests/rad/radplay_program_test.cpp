// radplay's program on the emulated PC. The walk that tells how long passes through the order
// list last, before a render: each pass ends at the very tick at which the player ends it, for
// modules that break, change speed (0 too: 256 ticks a line), jump, break past their stored
// lines, name patterns that are not there, and for the fuzz target's seeds. And a run stopped
// before the player has started is no refusal of the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "host/radplay_clock.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "rad/validate.h"
#include "radplay/radplay_program.h"
#include "tests/rad/module_builder.h"

using namespace radtest;
namespace fs = std::filesystem;

namespace {

// The ticks of the timer interrupt at which the player's passes end, counted from the first
// tick after it started to play (tick 0).
class PassTicks : public pc::Host {
 public:
  void on_tick(pc::Time) override {
    if (start_ < 0 && radplay_session.status == 0)
      start_ = static_cast<long long>(pc::irq0_count());
    while (static_cast<int>(ends.size()) < radplay_session.passes)
      ends.push_back(
          static_cast<std::uint64_t>(static_cast<long long>(pc::irq0_count()) - start_ - 1));
  }
  std::vector<std::uint64_t> ends;

 private:
  long long start_ = -1;
};

std::vector<std::uint64_t> player_pass_ends(const std::vector<std::uint8_t>& bytes, int loops) {
  radplay_session = RadplaySession{};
  radplay_session.module = bytes.data();
  radplay_session.module_bytes = static_cast<std::uint16_t>(bytes.size());
  radplay_session.loops = loops;
  host::RadplayTimer timer(pc::ms_to_time(4 * 3600 * 1000.0));
  radplay_session.clock = &timer;
  PassTicks host;
  pc::run(pc::Program{"radplay", radplay_reset_globals, radplay_main}, host, pc::Config{});
  return host.ends;
}

std::vector<std::uint64_t> walk_pass_ends(const std::vector<std::uint8_t>& bytes, int loops) {
  const RadModule m{bytes.data(), static_cast<std::uint16_t>(bytes.size())};
  std::vector<std::uint64_t> ends;
  for (int k = 1; k <= loops; ++k) {
    const RadplayPasses p = radplay_walk_passes(m, k, ~std::uint64_t{0});
    if (p.passes < k) break;
    ends.push_back(p.end_tick);
  }
  return ends;
}

std::vector<std::uint8_t> file_bytes(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RadplayPasses, TheWalkEndsEachPassAtTheTickThePlayerDoes) {
  const Event note = ev(0, A4, 1);
  const std::vector<std::pair<const char*, Module>> modules = {
      {"one pattern", {.instruments = {{1, kOrgan}}, .patterns = {{0, {{0, {note}}}}}}},
      {"a break to line 60 of the next",
       {.instruments = {{1, kOrgan}},
        .orders = {0, 1},
        .patterns = {{0, {{3, {note, fx(1, 13, 60)}}}}, {1, {{2, {note}}, {61, {note}}}}}}},
      {"speed changes, 0 among them",
       {.flags = 0x03,
        .instruments = {{1, kOrgan}},
        .orders = {0, 1},
        .patterns = {{0, {{0, {fx(0, 15, 5)}}, {10, {fx(2, 15, 0)}}, {11, {fx(2, 15, 1)}}}},
                     {1, {{0, {fx(0, 15, 0), fx(1, 13, 0)}}}}}}},
      {"a break on a line of speed 0 and a speed after the break",
       {.instruments = {{1, kOrgan}},
        .orders = {0, 1},
        .patterns = {{0, {{1, {fx(0, 15, 0), fx(1, 13, 5), fx(2, 15, 9)}}}}, {1, {{5, {note}}}}}}},
      {"jumps into the middle, a jump past the end, a missing pattern",
       {.instruments = {{1, kOrgan}},
        .orders = {0, 7, 1, 0x81, 0x90},
        .patterns = {{0, {{0, {fx(0, 13, 62)}}}}, {1, {{0, {fx(0, 15, 1)}}}}}}},
      {"a slow timer, a channel above 8 and a tone slide's note",
       {.flags = 0x41,
        .instruments = {{1, kOrgan}},
        .orders = {0, 0},
        .patterns = {{0, {{0, {ev(0, A4, 1, 3, 13), raw(9, 0, 0x0D, 2)}}, {1, {fx(0, 13, 40)}}}}}}},
  };
  for (const auto& [name, module] : modules) {
    const std::vector<std::uint8_t> bytes = module.bytes();
    ASSERT_TRUE(rad_validate(bytes.data(), bytes.size()).ok()) << name;
    const std::vector<std::uint64_t> played = player_pass_ends(bytes, 4);
    EXPECT_EQ(played.size(), 4u) << name;
    EXPECT_EQ(walk_pass_ends(bytes, 4), played) << name;
  }
  for (const auto& entry : fs::directory_iterator(fs::path(TEST_SOURCE_DIR) / "fuzz/corpus")) {
    const std::vector<std::uint8_t> bytes = file_bytes(entry.path());
    if (!rad_validate(bytes.data(), bytes.size()).ok()) continue;
    EXPECT_EQ(walk_pass_ends(bytes, 3), player_pass_ends(bytes, 3)) << entry.path().filename();
  }
}

TEST(RadplayPasses, CountsOnlyThePassesThatEndByTheLastTick) {
  const std::vector<std::uint8_t> bytes =
      Module{.instruments = {{1, kOrgan}}, .patterns = {{0, {{0, {ev(0, A4, 1)}}}}}}.bytes();
  const RadModule m{bytes.data(), static_cast<std::uint16_t>(bytes.size())};
  // Speed 2: 64 lines of 2 ticks; the last line starts at tick 126, which ends the first pass,
  // and each after it ends 128 ticks later.
  EXPECT_EQ(radplay_walk_passes(m, 10, 126).passes, 1);
  EXPECT_EQ(radplay_walk_passes(m, 10, 125).passes, 0);
  EXPECT_EQ(radplay_walk_passes(m, 10, 128 * 9 + 126).passes, 10);
  EXPECT_EQ(radplay_walk_passes(m, 10, 128 * 9 + 125).passes, 9);
  EXPECT_EQ(radplay_walk_passes(m, 3, ~std::uint64_t{0}).end_tick, 128u * 2 + 126);
  EXPECT_EQ(radplay_tick_counts(m), 23861u);
}

// A signal (or a key) that stops the run while the player resets the chip, before rad_play has
// returned, leaves the session's status as it was: the module was not refused.
TEST(RadplayPasses, ARunStoppedBeforeThePlayerStartedIsNoRefusal) {
  class StopAtOnce : public pc::Host {
   public:
    void on_tick(pc::Time) override {
      if (!stopped_) pc::request_halt(143);
      stopped_ = true;
    }

   private:
    bool stopped_ = false;
  };
  const std::vector<std::uint8_t> good =
      Module{.instruments = {{1, kOrgan}}, .patterns = {{0, {{0, {ev(0, A4, 1)}}}}}}.bytes();
  std::vector<std::uint8_t> bad = good;
  bad[0] = 'X';
  for (const auto& [bytes, stop, refused] :
       {std::tuple{good, true, false}, std::tuple{bad, false, true},
        std::tuple{good, false, false}}) {
    radplay_session = RadplaySession{};
    radplay_session.module = bytes.data();
    radplay_session.module_bytes = static_cast<std::uint16_t>(bytes.size());
    radplay_session.loops = 1;
    host::RadplayTimer timer(pc::ms_to_time(60000));
    radplay_session.clock = &timer;
    StopAtOnce stopper;
    PassTicks player;
    pc::Host& host = stop ? static_cast<pc::Host&>(stopper) : player;
    pc::run(pc::Program{"radplay", radplay_reset_globals, radplay_main}, host, pc::Config{});
    EXPECT_EQ(radplay_refused(radplay_session.status), refused) << stop << refused;
    if (stop) {
      EXPECT_EQ(radplay_session.status, kRadplayNotStarted);
    }
  }
}

}  // namespace
