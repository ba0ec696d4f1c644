// The pipe-code writer and the exit banner.
#pragma once

#include "console/text.h"

// The exit banner is the content's ExitBanner (advert/content.h).
void pipe_write(const LengthText& text);
