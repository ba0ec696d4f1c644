// Placeholders for the loader's figure, strip and banner until they are built.
#include "loader/banner.h"
#include "loader/figure.h"
#include "loader/strip.h"

LengthText strip_visible_text(const StripScroll&) { return {}; }
void draw_strip_text(const LengthText&, std::int16_t) {}
void advance_strip_scroll(StripScroll&) {}
void build_angle_tables() {}
void rotate_object(std::int16_t, std::int16_t, std::int16_t) {}
void build_ball_sprite(Real, Real, std::int16_t, std::int16_t) {}
void draw_balls(ScreenBuffer) {}
void pipe_write(const LengthText&) {}
const LengthText ExitBanner{};
