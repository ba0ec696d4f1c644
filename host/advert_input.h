// The advert files' reader (advert/advert_file.h) reading through the kit's inputs
// (host/input_file.h): the advert file and its tune are waited for, when they are a FIFO or a
// pipe, in a way that a signal ends, and each is noted as an input of the run, which no output
// may replace.
#pragma once

#include <cstddef>
#include <string>

#include "advert/advert_file.h"

namespace host {

// An advert::FileSource; a wait that a signal ended is the error "stopped by SIGTERM" (and the
// like), which a caller that sees the signal does not print.
advert::FileBytes read_advert_input(const std::string& path, const std::string& what,
                                    std::size_t max_bytes);

}  // namespace host
