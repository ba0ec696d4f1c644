// Grid spacing 10; each letter three columns wide and five rows high (y = 20 top, -20 bottom),
// one empty column between letters.
#include "assets/figure_points.h"

const ObjectPoint ObjectPoints[29] = {
    // T: the bar left to right, then the stem top to bottom.
    {-50, 20},
    {-40, 20},
    {-30, 20},
    {-40, 10},
    {-40, 0},
    {-40, -10},
    {-40, -20},
    // U: down the left side, along the bottom, up the right side.
    {-10, 20},
    {-10, 10},
    {-10, 0},
    {-10, -10},
    {-10, -20},
    {0, -20},
    {10, -20},
    {10, -10},
    {10, 0},
    {10, 10},
    {10, 20},
    // H: the left side, the right side, then the middle of the bar.
    {30, 20},
    {30, 10},
    {30, 0},
    {30, -10},
    {30, -20},
    {50, 20},
    {50, 10},
    {50, 0},
    {50, -10},
    {50, -20},
    {40, 0},
};
