// The figure's computations without the PC: angle table, rotation, sprites, projection, sort.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "advert/content.h"
#include "loader/figure.h"

namespace {

// The loader's own figure, the letters TUH.
constexpr int kFigurePoints = 29;
// This array counts from 0 while RotatedPoints counts from 1, so point i of the tests is
// ObjectPoints[i - 1].
const ObjectPoint* const ObjectPoints = DefaultLoaderContent.ObjectPoints;

// Gives each test fresh figure globals and a filled angle table. Sprites are not built here; a
// test that reads pixels calls build_all_sprites first.
class FigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    figure_reset_globals();
    build_angle_tables();
  }
  static void build_all_sprites() {
    for (std::int16_t s = 1; s <= kSpriteCount; ++s)
      build_ball_sprite(kDiffuseGain, kSpecularGain, kShininess, s);
  }
  // u and v are offsets from the sprite's centre at column 11, row 11, and must lie in -11 .. 11
  // to stay inside the block. Size 3 with u = -2, v = 0 reads row 11, column 9 of the third block.
  static int pixel(int size, int u, int v) {
    return ball_sprite_store
        .BallSprites[kSpriteBytes * (size - 1) + kSpriteSide * (11 + v) + 11 + u];
  }
  // The rotation the loader draws in frame k (k >= 1).
  static void rotate_for_frame(int k) {
    // Frame 1 gives (0, 180, 180) and frame 91 gives (0, 180, 0). The first angle repeats after 90
    // frames and the third after 180, so a whole cycle is 180 frames.
    rotate_object(static_cast<std::int16_t>(4 * (k - 1) % 360), 180,
                  static_cast<std::int16_t>((180 + 2 * (k - 1)) % 360));
  }
};

TEST(FigurePoints, TheLoadersOwnLettersInTheirOrder) {
  // T: the bar, then the stem; U: down, along, up; H: left side, right side, the bar's middle.
  const ObjectPoint expected[kFigurePoints] = {
      {-50, 20}, {-40, 20}, {-30, 20},  {-40, 10},  {-40, 0}, {-40, -10}, {-40, -20}, {-10, 20},
      {-10, 10}, {-10, 0},  {-10, -10}, {-10, -20}, {0, -20}, {10, -20},  {10, -10},  {10, 0},
      {10, 10},  {10, 20},  {30, 20},   {30, 10},   {30, 0},  {30, -10},  {30, -20},  {50, 20},
      {50, 10},  {50, 0},   {50, -10},  {50, -20},  {40, 0}};
  ASSERT_EQ(DefaultLoaderContent.point_count, kFigurePoints);
  for (int i = 0; i < kFigurePoints; ++i) {
    EXPECT_EQ(ObjectPoints[i].x, expected[i].x) << "entry " << i + 1;
    EXPECT_EQ(ObjectPoints[i].y, expected[i].y) << "entry " << i + 1;
  }
}

// Depths and sort keys go through this rounding. Rounding halves to even would give 2 for 2.5 and
// 0 for -0.5, and so change both.
TEST(Rounded, HalvesGoAwayFromZero) {
  EXPECT_EQ(rounded(2.5), 3);
  EXPECT_EQ(rounded(-2.5), -3);
  EXPECT_EQ(rounded(2.4999), 2);
  EXPECT_EQ(rounded(-0.5), -1);
  EXPECT_EQ(rounded(-0.49), 0);
}

TEST_F(FigureTest, AngleTableEnds) {
  const AngleEntry* t = figure_rotation.AngleTable;
  EXPECT_EQ(t[0].sine, 0.0);
  EXPECT_EQ(t[0].cosine, 1.0);
  EXPECT_EQ(t[90].sine, 1.0);
  // Not snapped: the cosine of 90 degrees and the sines of 180 and 360 stay tiny, non-zero.
  EXPECT_NE(t[90].cosine, 0.0);
  EXPECT_LT(std::fabs(t[90].cosine), 1e-15);
  EXPECT_NE(t[180].sine, 0.0);
  EXPECT_LT(std::fabs(t[180].sine), 1e-15);
  EXPECT_NE(t[360].sine, 0.0);
  EXPECT_NEAR(t[360].sine, t[0].sine, 1e-15);
  EXPECT_EQ(t[360].cosine, 1.0);
  // Made as d * pi first, then / 180.
  for (int d : {1, 45, 77, 123, 271, 359}) {
    // The comparisons below are exact, so this expression has to keep the order of multiplying and
    // then dividing; pi / 180 * d can differ in the last bit.
    const Real r = d * 3.141592653589793 / 180;
    EXPECT_EQ(t[d].sine, std::sin(r)) << d;
    EXPECT_EQ(t[d].cosine, std::cos(r)) << d;
  }
}

// Projecting before the first rotation relies on these zeros: they put all balls on the centre of
// the page.
TEST_F(FigureTest, PointsStartAtTheOrigin) {
  for (int i = 1; i <= kFigurePoints; ++i) {
    const RotatedPoint& p = figure_rotation.RotatedPoints[i];
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 0.0);
  }
}

TEST_F(FigureTest, HalfTurnsMapThePointsAsExpected) {
  // (0, 180, 180): upside down; (0, 180, 0): mirrored left to right; (90, 180, 0): flat,
  // the letters' rows turned into depth. Each field is a multiple of x or of y.
  const struct {
    std::int16_t a, b, c;
    // Factors applied to the point's own x and y. Point 1 at (-50, 20) becomes (-50, -20, 0) in
    // the first case and (50, 0, -20) in the last.
    int x_from_x, y_from_y, z_from_y;
  } cases[] = {{0, 180, 180, 1, -1, 0}, {0, 180, 0, -1, 1, 0}, {90, 180, 0, -1, 0, -1}};
  for (const auto& k : cases) {
    rotate_object(k.a, k.b, k.c);
    for (int i = 1; i <= kFigurePoints; ++i) {
      const Real x = ObjectPoints[i - 1].x, y = ObjectPoints[i - 1].y;
      const RotatedPoint& p = figure_rotation.RotatedPoints[i];
      // A tolerance is needed because the table's sines and cosines at 90 and 180 degrees are not
      // exactly zero.
      EXPECT_NEAR(p.x, k.x_from_x * x, 1e-12) << k.a << "," << k.c << " point " << i;
      EXPECT_NEAR(p.y, k.y_from_y * y, 1e-12) << k.a << "," << k.c << " point " << i;
      EXPECT_NEAR(p.z, k.z_from_y * y, 1e-12) << k.a << "," << k.c << " point " << i;
    }
  }
}

// The figure is flat, so a rotated point's squared length must equal x * x + y * y, for instance
// 2900 for (-50, 20). Depth depends on y and the first angle alone, and as y stays within -20 ..
// 20, so does the depth.
TEST_F(FigureTest, RotationKeepsLengthsAndDepthOverACycle) {
  for (int k = 1; k <= 180; ++k) {
    rotate_for_frame(k);
    const Real sin_a = figure_rotation.AngleTable[4 * (k - 1) % 360].sine;
    for (int i = 1; i <= kFigurePoints; ++i) {
      const Real x = ObjectPoints[i - 1].x, y = ObjectPoints[i - 1].y;
      const RotatedPoint& p = figure_rotation.RotatedPoints[i];
      EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, x * x + y * y, 1e-9);
      EXPECT_NEAR(p.z, -y * sin_a, 1e-12);
      EXPECT_LE(std::fabs(p.z), 20.0 + 1e-12);
    }
  }
}

TEST_F(FigureTest, SmallSpritesPixelForPixel) {
  build_all_sprites();
  const std::vector<std::vector<int>> expected[] = {
      {{68}},
      {{25, 41, 46}, {41, 68, 95}, {46, 95, 94}},
      {{25, 25, 25, 37, 37},
       {25, 36, 48, 58, 61},
       {25, 48, 68, 96, 80},
       {37, 58, 96, 157, 99},
       {37, 61, 80, 99, 85}},
  };
  for (int size = 1; size <= 3; ++size) {
    // Rows run with v and columns with u, both shifted by size - 1 so that the first entry is
    // index 0. For size 3, u = 1, v = 1 is rows[3][3] = 157.
    const auto& rows = expected[size - 1];
    for (int v = -(size - 1); v <= size - 1; ++v) {
      for (int u = -(size - 1); u <= size - 1; ++u) {
        EXPECT_EQ(pixel(size, u, v), rows[v + size - 1][u + size - 1])
            << "size " << size << " u " << u << " v " << v;
      }
    }
  }
}

TEST_F(FigureTest, SpriteFootprintsRangesAndSymmetry) {
  build_all_sprites();
  // Pixel counts per size. Size 3 fills its whole 5 by 5 square, as the corners have 4 + 4 = 8 <=
  // 9; size 4 loses the four corners of its 7 by 7 square, as 9 + 9 = 18 > 16, which leaves 45.
  const int written[] = {1, 9, 25, 45, 77, 109, 145, 193, 249, 313, 373};
  int lowest = 255, highest = 0;
  for (int size = 1; size <= kSpriteCount; ++size) {
    int count = 0, above_160 = 0;
    for (int r = 0; r < kSpriteSide; ++r) {
      for (int c = 0; c < kSpriteSide; ++c) {
        const int u = c - 11, v = r - 11;
        const int value = pixel(size, u, v);
        // Inside the disc and the square of half-width size - 1, and nowhere else.
        const bool inside =
            std::abs(u) <= size - 1 && std::abs(v) <= size - 1 && u * u + v * v <= size * size;
        // Zero means transparent when a sprite is drawn, so a zero inside the disc would be a hole
        // in the ball and a non-zero byte outside it a stray dot.
        EXPECT_EQ(value != 0, inside) << "size " << size << " u " << u << " v " << v;
        EXPECT_EQ(value, pixel(size, v, u)) << "size " << size << " u " << u << " v " << v;
        if (value == 0) continue;
        ++count;
        if (value > 160) ++above_160;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
      }
    }
    EXPECT_EQ(count, written[size - 1]) << "size " << size;
    EXPECT_EQ(above_160, size >= 8 ? 1 : 0) << "size " << size;
  }
  EXPECT_EQ(lowest, 25);
  EXPECT_EQ(highest, 163);
}

TEST_F(FigureTest, TheTerminatorIsUnlit) {
  // Size 3 at u = -2, v = 0: w = 2, so the normal's components cancel against the light.
  const Shading s = shade_point(0, -2, 2, kShininess, 0.0, -2 / std::sqrt(8.0), 2 / std::sqrt(8.0));
  // Compared without a tolerance: the two components have equal size and opposite sign, so their
  // sum is exactly zero.
  EXPECT_EQ(s.diffuse, 0.0);
  build_all_sprites();
  // 25 is also the lowest value found in the sprites, so an unlit pixel is still drawn and does
  // not become transparent.
  EXPECT_EQ(pixel(3, -2, 0), 25);
  EXPECT_EQ(pixel(3, 0, -2), 25);
}

// Sizes outside 1 .. kSpriteCount have no block in the store. The store is all zero after SetUp,
// so a pixel written for one of them would show up.
TEST_F(FigureTest, BadSpriteSizesWriteNothing) {
  for (std::int16_t size : {0, -1, kSpriteCount + 1})
    build_ball_sprite(kDiffuseGain, kSpecularGain, kShininess, size);
  for (std::uint8_t b : ball_sprite_store.BallSprites) ASSERT_EQ(b, 0);
}

TEST_F(FigureTest, FrameZeroPutsAllBallsOnOneSpotInTheSortsOrder) {
  project_balls();
  const ProjectedBalls& b = projected_balls;
  for (int i = 1; i <= kFigurePoints; ++i) {
    EXPECT_EQ(b.screen_x[i], 160);
    EXPECT_EQ(b.screen_y[i], 100);
    // Depth 0 gives size (0 + 96) >> 4 = 6.
    EXPECT_EQ(b.size[i], 6);
    EXPECT_EQ(b.depth[i], 0);
  }
  // With all keys equal, this order comes purely from the exchanges the partition makes. It
  // decides which of two equally deep balls covers the other, so replacing the sort with a stable
  // one would give 1 .. 29 and fail here.
  const std::int16_t order[] = {20, 21, 22, 19, 16, 17, 18, 27, 28, 29, 26, 23, 24, 25, 15,
                                5,  6,  7,  4,  1,  2,  3,  12, 13, 14, 11, 8,  9,  10};
  for (int k = 1; k <= kFigurePoints; ++k) EXPECT_EQ(b.order[k], order[k - 1]) << "place " << k;
}

TEST_F(FigureTest, EqualDepthFramesDrawInTheSameOrderAsFrameZero) {
  // Every frame whose first angle is 0 or 180 has all depths rounding to 0.
  project_balls();
  // Entries 1 .. 29 are copied out, because the next project_balls call overwrites the order.
  const std::vector<std::int16_t> frame0(projected_balls.order + 1, projected_balls.order + 30);
  // Their first angles are 0, 180, 0 and 180. The sine of 180 is tiny but not zero, which is why
  // the sort has to work on rounded depths.
  for (int k : {1, 46, 91, 136}) {
    rotate_for_frame(k);
    project_balls();
    const std::vector<std::int16_t> order(projected_balls.order + 1, projected_balls.order + 30);
    EXPECT_EQ(order, frame0) << "frame " << k;
  }
}

TEST_F(FigureTest, KnownFramePositions) {
  rotate_for_frame(1);  // upside down, first letter on the right
  project_balls();
  // Point 1 is now at (-50, -20) and lands 61 columns right of the centre and 24 rows below it, so
  // both screen axes run against the rotated ones.
  EXPECT_EQ(projected_balls.screen_x[1], 221);
  EXPECT_EQ(projected_balls.screen_y[1], 124);
  rotate_for_frame(91);  // upright, reading left to right
  project_balls();
  for (int i = 1; i <= 3; ++i) {
    // Neighbours 10 units apart land 12 columns apart at depth 0: columns 99, 111 and 123.
    EXPECT_EQ(projected_balls.screen_x[i], 99 + 12 * (i - 1)) << "ball " << i;
    EXPECT_EQ(projected_balls.screen_y[i], 76) << "ball " << i;
    EXPECT_EQ(projected_balls.size[i], 6) << "ball " << i;
  }
}

TEST_F(FigureTest, AWholeCycleStaysInsideThePageAboveTheStrip) {
  std::set<int> sizes;
  for (int k = 1; k <= 180; ++k) {
    rotate_for_frame(k);
    project_balls();
    const ProjectedBalls& b = projected_balls;
    std::set<int> balls;
    for (int n = 1; n <= kFigurePoints; ++n) {
      // The sort moves only depth and order. Sizes and screen positions stay indexed by ball
      // number, so n here means a ball, while in the sort checks below it means a place in the
      // drawing order.
      const int s = b.size[n];
      sizes.insert(s);
      EXPECT_GE(s, 4) << "frame " << k;
      EXPECT_LE(s, 7) << "frame " << k;
      EXPECT_GE(b.screen_x[n] - s, 81) << "frame " << k << " ball " << n;
      EXPECT_LE(b.screen_x[n] - s + 22, 249) << "frame " << k << " ball " << n;
      EXPECT_GE(b.screen_y[n] - s, 21) << "frame " << k << " ball " << n;
      // A block is 23 rows high from screen_y - s. Ending at row 189 at the latest, it stays clear
      // of the text strip, which starts at row 191.
      EXPECT_LE(b.screen_y[n] - s + 22, 189) << "frame " << k << " ball " << n;
      // After the sort: far to near, every ball once, each key still its ball's depth.
      balls.insert(b.order[n]);
      if (n > 1) {
        EXPECT_LE(b.depth[n - 1], b.depth[n]) << "frame " << k;
      }
      EXPECT_EQ(b.depth[n], rounded(figure_rotation.RotatedPoints[b.order[n]].z));
    }
    EXPECT_EQ(balls.size(), 29u) << "frame " << k;
  }
  // The depths -20 and 20 give the extremes: 76 >> 4 = 4 and 116 >> 4 = 7.
  EXPECT_EQ(sizes, (std::set<int>{4, 5, 6, 7}));
}

TEST_F(FigureTest, SortFollowsThePartitionSteps) {
  // Small keys worked through by hand: pivot depth[2] = 1 on (3, 1, 2, 1); the exchanges give
  // depth 1 1 2 3 with ball 4 ahead of ball 2 (the sort is not stable).
  projected_balls = {};
  const std::int16_t keys[] = {3, 1, 2, 1};
  for (int i = 1; i <= 4; ++i) {
    projected_balls.depth[i] = keys[i - 1];
    projected_balls.order[i] = static_cast<std::int16_t>(i);
  }
  // Both bounds are inclusive. The first exchange swaps places 1 and 4, which already gives 1 1 2
  // 3 and the ball order 4 2 3 1; what follows changes nothing more.
  sort_by_depth(1, 4);
  const std::int16_t depth[] = {1, 1, 2, 3}, order[] = {4, 2, 3, 1};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(projected_balls.depth[i], depth[i - 1]) << i;
    EXPECT_EQ(projected_balls.order[i], order[i - 1]) << i;
  }
}

}  // namespace
