// The pacer, against a clock of the test's own: the waits it asks for, its giving up on a run
// that fell far behind, its starting ahead, its yields, and its watch on the sound queue.
#include "host/pacer.h"

#include <gtest/gtest.h>

namespace {

using host::Pace;
using host::Pacer;
using host::PaceSettings;

constexpr PaceSettings kWindow{.wait_ahead_ms = 2.0, .resume_ahead_ms = 0.5};
constexpr PaceSettings kWeb{
    .wait_ahead_ms = 4.0, .resume_ahead_ms = 0, .yield_every_ms = 50.0, .start_ahead_ms = 40.0};

pc::Time at_ms(double ms) { return pc::ms_to_time(ms); }

// A host whose program costs no time: it ticks every emulated millisecond and its clock moves
// only by the waits asked for. Returns the clock after `ms` emulated milliseconds.
double run_free(Pacer& pacer, double& clock, double from_ms, double ms) {
  for (double t = from_ms; t <= from_ms + ms; t += 1) {
    const Pace p = pacer.pace(at_ms(t), clock);
    if (p.wait) {
      clock += p.ms;
      pacer.waited(clock);
    }
  }
  return clock;
}

TEST(Pacer, WaitsOnlyOnceAheadAndThenUntilAlmostDue) {
  const double start = 1000.0;
  Pacer pacer(kWindow, start);
  // Emulated time 1.5 ms ahead of the clock: no wait; 3 ms ahead: wait 2.5 ms, to 0.5 ms ahead.
  EXPECT_FALSE(pacer.pace(at_ms(1.5), start).wait);
  const Pace p = pacer.pace(at_ms(3), start);
  EXPECT_TRUE(p.wait);
  EXPECT_NEAR(p.ms, 2.5, 1e-3);
  // Behind the clock: no wait, and nothing to make up for within the quarter of a second.
  EXPECT_FALSE(pacer.pace(at_ms(3), start + 100).wait);
  EXPECT_EQ(pacer.waits(), 1u);
  EXPECT_EQ(pacer.restarts(), 0u);
}

TEST(Pacer, EmulatedTimeKeepsToTheClock) {
  for (const PaceSettings& s : {kWindow, kWeb}) {
    double clock = 500.0;
    Pacer pacer(s, clock);
    run_free(pacer, clock, 0, 10000);
    // Ten emulated seconds take ten seconds of the clock, less the start ahead, within a wait.
    EXPECT_NEAR(clock - 500.0, 10000.0 - s.start_ahead_ms, s.wait_ahead_ms + 1);
  }
}

TEST(Pacer, AStalledRunStartsAfreshInsteadOfRacing) {
  double clock = 0;
  Pacer pacer(kWindow, clock);
  run_free(pacer, clock, 0, 100);
  // The host stalls for a second: the next ticks do not race through that second.
  clock += 1000;
  EXPECT_FALSE(pacer.pace(at_ms(101), clock).wait);
  EXPECT_EQ(pacer.restarts(), 1u);
  const double before = clock;
  run_free(pacer, clock, 102, 100);
  EXPECT_NEAR(clock - before, 100, 3);
  // A lag of less than a quarter of a second is made up.
  Pacer lagging(kWindow, 0);
  EXPECT_FALSE(lagging.pace(at_ms(0), 200).wait);
  EXPECT_EQ(lagging.restarts(), 0u);
}

TEST(Pacer, AHostThatMustYieldYieldsAtLeastEveryFiftyMilliseconds) {
  Pacer pacer(kWeb, 0);
  // A run that cannot keep up: far behind the clock, yet handed back to the page every 50 ms.
  EXPECT_FALSE(pacer.pace(at_ms(0), 49).wait);
  const Pace p = pacer.pace(at_ms(1), 51);
  EXPECT_TRUE(p.wait);
  EXPECT_EQ(p.ms, 0);
  pacer.waited(51);
  EXPECT_FALSE(pacer.pace(at_ms(2), 90).wait);
  // The window's program thread need not.
  Pacer window(kWindow, 0);
  EXPECT_FALSE(window.pace(at_ms(0), 200).wait);
}

TEST(Pacer, StartsAheadAndResumesWithoutCatchingUp) {
  Pacer pacer(kWeb, 1000);
  // 40 ms ahead at the start: the first 44 ms of emulated time need no wait.
  EXPECT_FALSE(pacer.pace(at_ms(43.9), 1000).wait);
  EXPECT_TRUE(pacer.pace(at_ms(45), 1000).wait);
  // A hidden page: the clock moves on ten seconds while the run stands at 45 ms; it resumes
  // from there, neither racing nor waiting.
  pacer.resume(at_ms(45), 11000);
  EXPECT_FALSE(pacer.pace(at_ms(46), 11000).wait);
  EXPECT_TRUE(pacer.pace(at_ms(50), 11000).wait);
  EXPECT_EQ(pacer.restarts(), 0u);
}

TEST(Pacer, TheSoundQueueMovesThePacingHalfOfTheWayBack) {
  struct Case {
    double queued_ms;
    int readings;
    double moved_ms;  // how much later emulated time is due
  };
  const Case cases[] = {
      {40, 8, 0},   {49, 8, 0},   {31, 8, 0},  // within the slack
      {80, 8, 20},  {10, 8, -15},              // half of the way back
      {80, 7, 0},                              // not yet the mean of eight readings
      {80, 16, 40},                            // twice
  };
  for (const Case& c : cases) {
    Pacer pacer(kWindow, 0);
    for (int i = 0; i < c.readings; ++i) pacer.sound_queued(c.queued_ms);
    // When emulated time is due: 100 ms of it are 99.5 ms of waiting away at clock 0, and as
    // much more as the pacing moved.
    const Pace p = pacer.pace(at_ms(100), 0);
    ASSERT_TRUE(p.wait);
    EXPECT_NEAR(p.ms - 99.5, c.moved_ms, 1e-3)
        << c.queued_ms << " ms queued, " << c.readings << " readings";
    EXPECT_EQ(pacer.corrections(), c.moved_ms == 0 ? 0u : c.readings / 8u) << c.queued_ms;
  }
}

TEST(Pacer, TheSoundQueueIsReadEveryEighthTick) {
  Pacer pacer(kWindow, 0);
  int due = 0;
  for (int i = 1; i <= 64; ++i) due += pacer.sound_check_due();
  EXPECT_EQ(due, 8);
}

}  // namespace
