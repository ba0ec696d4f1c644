// The tune that loader carries, as a constant block built from its score.
#pragma once

#include <cstdint>

extern const std::uint8_t TuneModule[];
extern const std::uint16_t TuneModuleBytes;
