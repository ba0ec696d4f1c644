// The entry of both programs: parse the command line, pick the host, run.
#pragma once

#include "pc/host.h"

namespace host {

// Exit code 2 for a bad command line; otherwise the program's own exit code.
int main(const pc::Program& program, int argc, char** argv);

}  // namespace host
