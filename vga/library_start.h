// The library units' start-up, which each program runs first, as a fresh program image would
// have them: the graphics library's state zero-filled, then the console started.
#pragma once

void vga_library_start();
