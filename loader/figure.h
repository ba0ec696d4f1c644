// The rotating figure: angle tables and rotation, shaded ball sprites, projection and drawing.
#pragma once

#include <cstdint>

#include "vga/vga.h"

using Real = double;

void build_angle_tables();
void rotate_object(std::int16_t a, std::int16_t b, std::int16_t c);
void build_ball_sprite(Real diffuse_gain, Real specular_gain, std::int16_t shininess,
                       std::int16_t size);
void draw_balls(ScreenBuffer page);
