// Placeholder player until the real one is built: no chip, nothing plays.
#include "rad/rad.h"

void rad_install() {}
RadStatus rad_play(const RadModule&) { return 1; }
void rad_stop() {}
void rad_remove() {}
void rad_reset_globals() {}
