// The room that this build's DOS programs have for an advert's content: LOADER.COM and
// SCROLLER.COM are each a program's image followed by the advert's content block, which must fit
// in what the image leaves of its 64 KB segment, as the image's tail states it. The build reads
// the rooms from the images (dos/room.cmake); a build that makes no DOS programs has none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "advert/advert_file.h"

namespace host {

struct DosRoom {
  const char* program;       // "LOADER.COM"
  std::uint8_t part;         // the part of the content block it carries (kContentLoaderPart)
  std::uint32_t room_bytes;  // the most that its block may take
};

// The DOS programs of this build and their rooms; empty when it makes none.
const std::vector<DosRoom>& dos_rooms();

// The bytes an advert's content takes in the program: its block of the program's part.
std::uint32_t dos_content_bytes(const DosRoom& program, const advert::Advert& advert);

// Where the advert does not fit the program, why: "LOADER.COM has room for R bytes of content;
// this advert's take N (most of it the tune)". Empty where it fits.
std::string dos_room_fault(const DosRoom& program, const advert::Advert& advert);

}  // namespace host
