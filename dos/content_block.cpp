// The content of a DOS program: the block that follows the program's image in its file, which
// DOS has loaded right after it (see com.ld). The advert tool writes it; advert/content.h has
// its layout.
#include "dos/program.h"

#include "advert/content.h"
#include "pc/pc.h"

extern "C" const std::uint8_t __image_end[];
extern "C" const std::uint8_t __content_capacity[];  // its address is the number

// Zero until read_content fills them; constant-initialised, so no start-up code names them.
constinit LoaderContent loader_content{};
constinit ScrollerContent scroller_content{};

void dos::read_content(LoaderContent* loader, ScrollerContent* scroller) {
  const auto room =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(__content_capacity));
  if (!content_decode(__image_end, room, loader, scroller)) {
    dos::write_text(2, "The program's content block is missing or damaged\r\n");
    pc::halt(1);
  }
}
