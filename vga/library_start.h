// Program start-up shared by both programs: a fresh program image has zero-filled globals and
// the library units initialised.
#pragma once

void vga_library_start();
