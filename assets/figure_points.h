// The loader's figure: the letters TUH as 3-by-5 dot letters, 29 points in the plane z = 0.
#pragma once

#include <cstdint>

struct ObjectPoint {
  std::int16_t x;  // grows to the right
  std::int16_t y;  // grows upwards
};

// Entries 1..29 of the figure, stored from index 0.
extern const ObjectPoint ObjectPoints[29];
