// The loader's first seconds as a golden trace: every refresh's pixels and palette, every
// sound chip write, through the fade-out to the banner.
#include "tests/support/golden.h"
#include "loader/loader.h"

namespace {

TEST(Golden, LoaderFirstThreeSeconds) {
  test::TraceHost host(4.5, 3.0);
  ASSERT_EQ(pc::run(pc::Program{"loader", loader_reset_globals, loader_main}, host, pc::Config{}),
            0);
  test::expect_golden("loader.trace", host.trace);
}

}  // namespace
