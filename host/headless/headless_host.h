// The headless host: emulated time as fast as the host allows, captures to files, scripted keys.
#pragma once

#include "host/options.h"
#include "pc/host.h"

namespace host {

int run_headless(const pc::Program& program, const Options& options);

}  // namespace host
