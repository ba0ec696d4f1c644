// Projection of the rotated figure, the far-to-near ordering and the transparent sprite copies.
#include <utility>

#include "loader/figure.h"

ProjectedBalls projected_balls;

namespace {

constexpr Real kEyeZ = 105;  // the eye on the z axis, looking towards negative z
constexpr Real kScale = 128;
constexpr std::int16_t kCentreX = 160;
constexpr std::int16_t kCentreY = 100;
constexpr int kPageWidth = 320;
constexpr int kPageHeight = 200;

}  // namespace

void figure_reset_globals() {
  figure_rotation = {};
  ball_sprite_store = {};
  projected_balls = {};
}

void project_balls() {
  ProjectedBalls& b = projected_balls;
  const int count = loader_content.point_count;
  for (int i = 1; i <= count; ++i) {
    const RotatedPoint& p = figure_rotation.RotatedPoints[i];
    const Real d = p.z - kEyeZ;  // negative for every point of the figure
    b.screen_x[i] = static_cast<std::int16_t>(rounded((kScale * p.x) / d) + kCentreX);
    b.screen_y[i] = static_cast<std::int16_t>(rounded((kScale * p.y) / d) + kCentreY);
    b.depth[i] = static_cast<std::int16_t>(rounded(p.z));
    // Sprite number 0..11 for depths -96..95; other depths give a number the drawing skips.
    b.size[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(b.depth[i] + 96) >> 4);
    b.order[i] = static_cast<std::int16_t>(i);
  }
  sort_by_depth(1, static_cast<std::int16_t>(count));
}

void draw_balls(ScreenBuffer page) {
  project_balls();
  const ProjectedBalls& b = projected_balls;
  for (int k = 1; k <= loader_content.point_count; ++k) {
    const int n = b.order[k];
    draw_ball_sprite(b.screen_x[n], b.screen_y[n], b.size[n], page);
  }
}

// A partition-exchange sort, followed step by step: it is not stable, and the order it leaves
// balls of equal depth in is the drawing order they get.
void sort_by_depth(std::int16_t lo, std::int16_t hi) {
  std::int16_t* depth = projected_balls.depth;
  std::int16_t* order = projected_balls.order;
  std::int16_t i = lo;
  std::int16_t j = hi;
  const std::int16_t p = depth[static_cast<std::uint16_t>(lo + hi) >> 1];
  do {
    while (depth[i] < p) ++i;
    while (p < depth[j]) --j;
    if (i <= j) {
      std::swap(depth[i], depth[j]);
      std::swap(order[i], order[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) sort_by_depth(lo, j);
  if (i < hi) sort_by_depth(i, hi);
}

void draw_ball_sprite(std::int16_t x, std::int16_t y, std::int16_t size, ScreenBuffer page) {
  if (size < 1 || size > kSpriteCount) return;
  const std::uint8_t* src = ball_sprite_store.BallSprites + kSpriteBytes * (size - 1);
  // The block's top-left goes to (x - size, y - size), so its centre lands 11 - size pixels
  // right of and below the projected point: only the largest ball is centred on it. Kept, as
  // it is how the figure has always looked.
  const int left = x - size;
  const int top = y - size;
  // Rows and columns of the block that lie on the page. With this figure the whole block
  // always does; a block crossing the edge loses the part outside.
  const int r0 = top < 0 ? -top : 0;
  const int r1 = top + kSpriteSide > kPageHeight ? kPageHeight - top : kSpriteSide;
  const int c0 = left < 0 ? -left : 0;
  const int c1 = left + kSpriteSide > kPageWidth ? kPageWidth - left : kSpriteSide;
  for (int r = r0; r < r1; ++r) {
    const std::uint8_t* row = src + kSpriteSide * r;
    const pc::Addr dest = page.addr + static_cast<pc::Addr>((top + r) * kPageWidth + left);
    for (int c = c0; c < c1; ++c) {
      if (row[c] != 0) pc::poke8(dest + c, row[c]);
    }
  }
}
