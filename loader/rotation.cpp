// The sine and cosine of every whole degree, and the turn of the figure by three such angles.
// The operations run in the order written: the depth ordering of the balls (which equal depths
// come first) depends on the last bits of these values, so the build keeps the compiler from
// fusing a multiply and an add (see loader/CMakeLists.txt).
#include <cmath>
#include <numbers>

#include "loader/figure.h"
#include "maths/maths.h"

FigureRotation figure_rotation;

void build_angle_tables() {
  for (int d = 0; d <= 360; ++d) {
    Real r = static_cast<Real>(d) * std::numbers::pi;
    r = r / 180;
    // Stored as computed: sin 180 and cos 90 stay tiny non-zero values. The library's own
    // sine and cosine, correctly rounded, give every build the same table, whatever its C
    // library does with the last bit.
    figure_rotation.AngleTable[d].sine = maths::sin(r);
    figure_rotation.AngleTable[d].cosine = maths::cos(r);
  }
}

void rotate_object(std::int16_t a, std::int16_t b, std::int16_t c) {
  const AngleEntry& ta = figure_rotation.AngleTable[a];
  const AngleEntry& tb = figure_rotation.AngleTable[b];
  const AngleEntry& tc = figure_rotation.AngleTable[c];
  for (int i = 1; i <= loader_content.point_count; ++i) {
    const Real x = loader_content.ObjectPoints[i - 1].x;
    const Real y = loader_content.ObjectPoints[i - 1].y;
    // About the x axis by a, applied to (x, y, 0).
    Real X = x;
    Real Y = y * ta.cosine;
    Real Z = y * ta.sine;
    // About the y axis by b. The second product takes x from the table, which equals X here.
    const Real Z0 = Z;
    X = Z0 * tb.sine + X * tb.cosine;
    Z = Z0 * tb.cosine - x * tb.sine;
    // About the z axis by c.
    const Real X1 = X;
    X = X1 * tc.cosine - Y * tc.sine;
    Y = Y * tc.cosine + X1 * tc.sine;
    figure_rotation.RotatedPoints[i] = {X, Y, Z};
  }
}
