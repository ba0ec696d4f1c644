// The web host: a program of the emulated PC in a worker of a browser page (see web_host.cpp).
#pragma once

#include "pc/host.h"

namespace host {

// What the page shows of a run: the canvas (the programs), or only the sound (radplay).
enum class WebPicture { canvas, none };

// Runs the program paced by the browser's clock, handing control back to the worker's event loop
// at each pacing wait; returns the exit code. The worker's run object (Module.bbsads) takes the
// frames and the samples.
int run_web(const pc::Program& program, WebPicture picture);

// The last frame handed to the page: 64000 indices and the 768 levels of its DAC.
const std::uint8_t* web_frame_pixels();
const std::uint8_t* web_frame_dac();

}  // namespace host
