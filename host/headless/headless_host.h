// The headless host: emulated time as fast as the host allows, captures to files, scripted keys.
#pragma once

#include <vector>

#include "host/options.h"
#include "host/video_writer.h"
#include "pc/host.h"

namespace host {

int run_headless(const pc::Program& program, const Options& options);

// One run of a video of several.
struct HeadlessRun {
  pc::Program program;
  std::vector<double> key_at_seconds;  // empty: the headless default
  double hold_seconds = 0;             // how long the screen it leaves is held
};

// The runs one after another into the one video that options names (--video, --video-size;
// nothing else is captured): each run's refreshes and sound to its end, then the screen it
// left held for its hold_seconds over silence, all on one clock. Its lines start with `name`.
int record_video(const char* name, const std::vector<HeadlessRun>& runs, const Options& options,
                 VideoQuality quality);

}  // namespace host
