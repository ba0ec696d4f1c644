// The loader's start-up, frame loop and exit, run whole on the emulated PC.
#include <gtest/gtest.h>

#include "loader/loader.h"
#include "tests/support/pc_test_host.h"

namespace {

int run_loader(pc::Host& host, const pc::Config& config = {}) {
  return pc::run(pc::Program{"loader", loader_reset_globals, loader_main}, host, config);
}

// Presses a key at an emulated time (0: waiting before the program starts).
test::RecordingHost key_at(double seconds) {
  test::RecordingHost host;
  host.tick = [seconds, done = false](pc::Time now) mutable {
    if (!done && pc::time_to_seconds(now) >= seconds) {
      pc::push_key(0x39, ' ');
      done = true;
    }
  };
  return host;
}

TEST(Generator, FixedSequenceFromSeedZero) {
  loader.RandomSeed = 0;
  // The noise takes the first 64000 draws; the first frame's flicker the next 50.
  const int first_pixels[8] = {161, 162, 203, 170, 174, 193, 176, 168};
  for (int expected : first_pixels) EXPECT_EQ(161 + random_below(49), expected);
  for (int i = 8; i < 64000; ++i) random_below(49);
  const int first_greys[4] = {0, 9, 10, 7};
  for (int expected : first_greys) EXPECT_EQ(random_below(18), expected);
}

TEST(Loader, KeyWaitingAtStartShowsOneFrameAndTheKeyStaysInTheBuffer) {
  test::RecordingHost host = key_at(0);  // typed ahead: waiting before the first frame ends
  EXPECT_EQ(run_loader(host), 0);
  EXPECT_EQ(loader.first_angle, 4);  // one pass of the loop
  EXPECT_EQ(loader.strip.x, 319);
  EXPECT_EQ(pc::video_mode(), 0x03);
  const std::uint8_t* bda = pc::memory() + 0x400;
  EXPECT_NE(bda[0x1A], bda[0x1C]);
  // The noise was drawn into the background page, row by row from the top.
  const std::uint8_t* bg = pc::memory() + loader.BackgroundPage.addr;
  EXPECT_EQ(std::vector<int>(bg, bg + 8),
            (std::vector<int>{161, 162, 203, 170, 174, 193, 176, 168}));
}

TEST(Loader, NoPageForTheWorkPageStopsWith203InMode13hWithoutBanner) {
  test::RecordingHost host = key_at(1);
  pc::Config small;
  small.heap_bytes = 100000;  // room for the background page only
  EXPECT_EQ(run_loader(host, small), 203);
  EXPECT_EQ(pc::video_mode(), 0x13);
  EXPECT_EQ(pc::memory()[pc::kTextScreen], ' ');  // nothing printed
  EXPECT_TRUE(pc::exit_proc().is_nil());          // the exit chain ran to its end
}

// The blocks that a DOS start-up checks before the loader starts are those it takes: it runs in
// a heap of just their size, and stops in one of 8 bytes less.
TEST(Loader, TakesFromTheHeapTheBlocksItNames) {
  const std::uint32_t named = test::heap_bytes_of(loader_heap_blocks);
  EXPECT_EQ(named, 2u * 64000);
  pc::Config exact;
  exact.heap_bytes = named;
  test::RecordingHost host = key_at(1);
  EXPECT_EQ(run_loader(host, exact), 0);
  pc::Config less;
  less.heap_bytes = named - 8;
  host = key_at(1);
  EXPECT_EQ(run_loader(host, less), 203);
}

}  // namespace
