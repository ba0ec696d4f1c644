// The scroller's sweep, first scroll and exit as a golden trace of every refresh.
#include "tests/support/golden.h"
#include "scroller/scroller.h"

namespace {

TEST(Golden, ScrollerSweepScrollAndExit) {
  test::TraceHost host(5.5, 3.0);
  ASSERT_EQ(
      pc::run(pc::Program{"scroller", scroller_reset_globals, scroller_main}, host, pc::Config{}),
      0);
  test::expect_golden("scroller.trace", host.trace);
}

}  // namespace
