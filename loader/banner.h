// The pipe-code writer and the exit banner.
#pragma once

#include "vga/text.h"

void pipe_write(const LengthText& text);
extern const LengthText ExitBanner;
