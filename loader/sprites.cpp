// The eleven pre-shaded ball sprites: ambient light, plus a diffuse term and a specular
// highlight, both weakened with the distance to a point light in front of the ball, towards the
// lower right. The results are indices into the red ramp of the loader's palette.
#include <cmath>

#include "loader/figure.h"
#include "maths/maths.h"

BallSpriteStore ball_sprite_store;

std::int32_t rounded(Real t) { return static_cast<std::int32_t>(maths::round(t)); }

Shading shade_point(std::int16_t v, std::int16_t u, std::int16_t w, std::int16_t shininess, Real nv,
                    Real nu, Real nw) {
  Shading out{};
  // The cosine to the light direction (1, 1, 1) / sqrt 3: right, down and out of the screen.
  out.diffuse = (0.57735 * nv + 0.57735 * nu) + 0.57735 * nw;
  if (!(out.diffuse > 0)) {
    out.diffuse = 0;
    return out;
  }
  // Distance to the point light at u = v = w = 110. The squares reach 3 * 120 * 120, beyond
  // 16 bits, so they are taken in Real, where they are exact.
  const Real dv = 110 - v, du = 110 - u, dw = 110 - w;
  out.distance = std::sqrt((dv * dv + du * du) + dw * dw);
  // The cosine to the half-way vector between the light and the view direction (0, 0, 1).
  const Real s = (0.325058 * nv + 0.325058 * nu) + 0.888074 * nw;
  out.specular = maths::exp(shininess * maths::log(s));  // the library's own, as the sine
  return out;
}

void build_ball_sprite(Real diffuse_gain, Real specular_gain, std::int16_t shininess,
                       std::int16_t size) {
  const int h = size;
  if (h < 1 || h > kSpriteCount) return;
  std::uint8_t* sprite = ball_sprite_store.BallSprites + kSpriteBytes * (h - 1);
  for (int u = -(h - 1); u <= h - 1; ++u) {
    for (int v = -(h - 1); v <= h - 1; ++v) {
      if (u * u + v * v > h * h) continue;  // outside the disc: stays as it is
      const int w = rounded(std::sqrt(static_cast<Real>((h * h - v * v) - u * u)));
      const Real len = std::sqrt(static_cast<Real>((v * v + u * u) + w * w));
      const Real nv = v / len, nu = u / len, nw = w / len;
      const Shading light = shade_point(static_cast<std::int16_t>(v), static_cast<std::int16_t>(u),
                                        static_cast<std::int16_t>(w), shininess, nv, nu, nw);
      std::int32_t i1, i2;
      if (light.diffuse > 0) {
        const Real att = 100 / (light.distance + 0.2);
        const Real kd = (att * diffuse_gain) * light.diffuse;
        const Real ks = (att * specular_gain) * light.specular;
        i1 = rounded(63 * ((0.8 + kd) + ks));
        i2 = rounded(63 * ks);
      } else {
        i1 = rounded(63 * 0.8);  // 50: ambient only
        i2 = 0;
      }
      if (i2 > 255) i2 = 255;
      if (i1 > 255) i1 = 255;
      sprite[kSpriteSide * (11 + v) + (11 + u)] = static_cast<std::uint8_t>((i1 + i2) / 2);
    }
  }
}
