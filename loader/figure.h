// The rotating figure: angle tables and rotation, shaded ball sprites, projection and drawing.
#pragma once

#include <cstdint>

#include "advert/content.h"
#include "vga/vga.h"

using Real = double;

// The nearest integer, halves away from zero: the only conversion from Real to integer.
std::int32_t rounded(Real t);

// --- Angle tables and rotation ---

struct AngleEntry {
  Real sine;
  Real cosine;
};

struct RotatedPoint {
  Real x;
  Real y;
  Real z;  // larger is nearer to the eye
};

// The figure's points are the content's ObjectPoints, point_count of them (29 for the
// loader's own letters, at most 60).
struct FigureRotation {
  AngleEntry AngleTable[361];                        // whole degrees 0..360, both ends included
  RotatedPoint RotatedPoints[kMaxFigurePoints + 1];  // records 1..point_count; entry 0 unused
};
extern FigureRotation figure_rotation;

void build_angle_tables();
// a turns about the x axis, b about the y axis, c about the z axis; each 0..360, unchecked.
void rotate_object(std::int16_t a, std::int16_t b, std::int16_t c);

// --- Shaded ball sprites ---

inline constexpr int kSpriteSide = 23;
inline constexpr int kSpriteBytes = kSpriteSide * kSpriteSide;  // 529
inline constexpr int kSpriteCount = 11;

// Sprite k (1..11) starts at byte 529 * (k - 1); its centre is row 11, column 11; 0 is
// transparent.
struct BallSpriteStore {
  std::uint8_t BallSprites[kSpriteCount * kSpriteBytes];
};
extern BallSpriteStore ball_sprite_store;

struct Shading {
  Real diffuse;
  Real distance;  // only computed when diffuse > 0
  Real specular;  // only computed when diffuse > 0
};

void build_ball_sprite(Real diffuse_gain, Real specular_gain, std::int16_t shininess,
                       std::int16_t size);

// The loader's lighting: the same three arguments at every build_ball_sprite call.
inline constexpr Real kDiffuseGain = 3.7253524;
inline constexpr Real kSpecularGain = 2.34126354;
inline constexpr std::int16_t kShininess = 20;

// The figure's tables as the loader's start-up makes them: the angle table, then sprites 1 to
// kSpriteCount in that order, with the loader's lighting.
inline void build_start_tables() {
  build_angle_tables();
  for (std::int16_t size = 1; size <= kSpriteCount; ++size) {
    build_ball_sprite(kDiffuseGain, kSpecularGain, kShininess, size);
  }
}
Shading shade_point(std::int16_t v, std::int16_t u, std::int16_t w, std::int16_t shininess, Real nv,
                    Real nu, Real nw);

// --- Projection, depth ordering and drawing ---

// Arrays indexed 1..point_count (entry 0 is not used). screen_x, screen_y and size are indexed by
// ball number; the sort permutes depth and order together, leaving order far to near.
struct ProjectedBalls {
  std::int16_t screen_x[kMaxFigurePoints + 1];
  std::int16_t screen_y[kMaxFigurePoints + 1];
  std::int16_t size[kMaxFigurePoints + 1];
  std::int16_t depth[kMaxFigurePoints + 1];
  std::int16_t order[kMaxFigurePoints + 1];
};
extern ProjectedBalls projected_balls;

void draw_balls(ScreenBuffer page);
// The first half of draw_balls: projects the rotated points and sorts them far to near.
void project_balls();
void sort_by_depth(std::int16_t lo, std::int16_t hi);
// Copies sprite size with its block's top-left pixel at (x - size, y - size). Sizes outside
// 1..11 draw nothing; the part of a block outside the page is left out.
void draw_ball_sprite(std::int16_t x, std::int16_t y, std::int16_t size, ScreenBuffer page);

// Zero-fills the globals of the figure (angle table, rotated points, sprites, projection).
void figure_reset_globals();
