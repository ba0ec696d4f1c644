// The balls drawn into a page in the emulated PC's memory: transparency, placement, the edge
// of the page and depths without a sprite.
#include <gtest/gtest.h>

#include <vector>

#include "advert/content.h"
#include "in_pc.h"
#include "loader/figure.h"
#include "pc/host.h"
#include "vga/vga.h"

namespace {

constexpr std::uint8_t kBackground = 200;

void build_sprites() {
  for (std::int16_t s = 1; s <= kSpriteCount; ++s) {
    build_ball_sprite(kDiffuseGain, kSpecularGain, kShininess, s);
  }
}

std::uint8_t sprite_pixel(int size, int row, int column) {
  return ball_sprite_store.BallSprites[kSpriteBytes * (size - 1) + kSpriteSide * row + column];
}

struct Drawn {
  std::vector<std::uint8_t> page;  // 64000 bytes
  bool rest_of_memory_unchanged = true;
};

// Runs draw on a page filled with kBackground and returns the page afterwards.
template <typename Draw>
Drawn draw_on_page(Draw draw) {
  Drawn out;
  loader_test::run_in_pc([&] {
    build_sprites();
    const ScreenBuffer page{pc::heap_alloc(kPageBytes)};
    pc::fill(page.addr, kBackground, kPageBytes);
    const std::vector<std::uint8_t> before(pc::memory(), pc::memory() + pc::kMemoryBytes);
    draw(page);
    const std::uint8_t* after = pc::memory();
    for (pc::Addr a = 0; a < pc::kMemoryBytes; ++a) {
      if ((a < page.addr || a >= page.addr + kPageBytes) && after[a] != before[a]) {
        out.rest_of_memory_unchanged = false;
      }
    }
    out.page.assign(after + page.addr, after + page.addr + kPageBytes);
  });
  return out;
}

// The page as it must look with sprite size's block at (left, top), clipped to the page.
std::vector<std::uint8_t> expected_page(int size, int left, int top) {
  std::vector<std::uint8_t> page(kPageBytes, kBackground);
  for (int r = 0; r < kSpriteSide; ++r) {
    for (int c = 0; c < kSpriteSide; ++c) {
      const int x = left + c, y = top + r;
      if (x < 0 || x >= 320 || y < 0 || y >= 200) continue;
      const std::uint8_t v = sprite_pixel(size, r, c);
      if (v != 0) page[y * 320 + x] = v;
    }
  }
  return page;
}

int changed(const std::vector<std::uint8_t>& page) {
  int n = 0;
  for (std::uint8_t v : page) n += v != kBackground;
  return n;
}

TEST(BallDrawing, FrameZeroDrawsEveryBallOnOneSpot) {
  // All rotated points are still zero: 29 copies of sprite 6 with its block at 154..176 x
  // 94..116, and the background showing through its transparent pixels.
  const Drawn d = draw_on_page([](ScreenBuffer page) { draw_balls(page); });
  build_sprites();
  EXPECT_EQ(d.page, expected_page(6, 154, 94));
  EXPECT_EQ(changed(d.page), 109);
  EXPECT_TRUE(d.rest_of_memory_unchanged);
}

TEST(BallDrawing, NearerBallsCoverFartherOnes) {
  // Two balls on one spot: whatever the record order, the nearer (larger) one is drawn last.
  const Drawn d = draw_on_page([](ScreenBuffer page) {
    for (int i = 1; i <= DefaultLoaderContent.point_count; ++i)
      figure_rotation.RotatedPoints[i] = {0, 0, -20};
    figure_rotation.RotatedPoints[1] = {0, 0, 20};
    draw_balls(page);
  });
  build_sprites();
  // Depth 20: size 7 at column 160, row 100 (block from 153, 93), over the size 4 balls.
  std::vector<std::uint8_t> want = expected_page(4, 156, 96);
  const std::vector<std::uint8_t> top = expected_page(7, 153, 93);
  for (int i = 0; i < kPageBytes; ++i) {
    if (top[i] != kBackground) want[i] = top[i];
  }
  EXPECT_EQ(d.page, want);
}

TEST(BallDrawing, BlocksCrossingThePageEdgeAreClipped) {
  struct Case {
    std::int16_t x, y, size;
  };
  const Case cases[] = {
      {0, 0, kSpriteCount},      // top-left corner: only the lower right quarter is on the page
      {319, 199, kSpriteCount},  // bottom-right corner
      {5, 100, 6},               // left edge
      {300, 190, 4},             // right and bottom edges
      {-40, 100, 6},             // wholly to the left
      {160, 230, 6},             // wholly below
      {160, -30, 6},             // wholly above
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "x " << k.x << " y " << k.y << " size " << k.size);
    const Drawn d =
        draw_on_page([&](ScreenBuffer page) { draw_ball_sprite(k.x, k.y, k.size, page); });
    build_sprites();
    EXPECT_EQ(d.page, expected_page(k.size, k.x - k.size, k.y - k.size));
    EXPECT_TRUE(d.rest_of_memory_unchanged);
  }
}

TEST(BallDrawing, DepthsWithoutASpriteDrawNothing) {
  // (depth + 96) >> 4 names a sprite only for depths -80 .. 95; -96 .. -81 give 0, a depth
  // below -96 gives 4095 and 96 or more gives 12 or more. None of these draws or reads past
  // the store.
  const struct {
    Real z;
    int size;
  } cases[] = {{-97, 4095}, {-96, 0}, {-81, 0}, {-80, 1}, {95, 11}, {96, 12}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "z " << k.z);
    const Drawn d = draw_on_page([&](ScreenBuffer page) {
      for (int i = 1; i <= DefaultLoaderContent.point_count; ++i)
        figure_rotation.RotatedPoints[i] = {0, 0, k.z};
      draw_balls(page);
    });
    EXPECT_EQ(projected_balls.size[1], k.size);
    EXPECT_EQ(changed(d.page) != 0, k.size >= 1 && k.size <= kSpriteCount);
    EXPECT_TRUE(d.rest_of_memory_unchanged);
  }
}

}  // namespace
