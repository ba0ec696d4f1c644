// Placeholder until the tune is built from its score.
#include "assets/tune.h"

const std::uint8_t TuneModule[1] = {0};
const std::uint16_t TuneModuleBytes = 0;
