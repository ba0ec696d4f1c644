/*
 * Measures the content block an advert makes for a program's part and compares it with the
 * program's room, wording the refusal when it is too big.
 */
#include "host/dos_room.h"

namespace host {

std::uint32_t dos_content_bytes(const DosRoom& program, const advert::Advert& advert) {
  return static_cast<std::uint32_t>(advert::content_block(advert, program.part).size());
}

std::string dos_room_fault(const DosRoom& program, const advert::Advert& advert) {
  const std::uint32_t bytes = dos_content_bytes(program, advert);
  // A block of exactly room_bytes still fits.
  if (bytes <= program.room_bytes) return "";
  return std::string(program.program) + " has room for " + std::to_string(program.room_bytes) +
         " bytes of content; this advert's take " + std::to_string(bytes) +
         (program.part == kContentLoaderPart ? " (most of it the tune)" : "");
}

}  // namespace host
