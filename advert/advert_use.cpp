// Putting an advert into the programs' content records: a file of its own, so that only what
// runs the programs links the records (advertbuild, which makes their defaults, does not).
#include "advert/advert_file.h"

namespace advert {

void use_advert(const Advert& advert, std::vector<std::uint8_t>& block) {
  block = content_block(advert, kContentLoaderPart | kContentScrollerPart);
  content_decode(block.data(), static_cast<std::uint32_t>(block.size()), &loader_content,
                 &scroller_content);
}

}  // namespace advert
