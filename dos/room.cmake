# Writes a C++ source of the room that each DOS program's image states for its content block (the
# last 6 bytes of LOADER.IMG and SCROLLER.IMG: "ADVR", then a 16-bit count; link_com.cmake puts
# them there), host::dos_rooms() of host/dos_room.h; with no images named, a build that makes no
# DOS programs, none:
#   cmake [-DLOADER=LOADER.IMG -DSCROLLER=SCROLLER.IMG] -DOUT=FILE.cpp -P room.cmake
set(rooms "")
foreach(program LOADER SCROLLER)
  if(NOT DEFINED ${program})
    continue()
  endif()
  file(SIZE ${${program}} size)
  math(EXPR tail "${size} - 6")
  file(READ ${${program}} hex OFFSET ${tail} HEX)
  string(SUBSTRING "${hex}" 0 8 mark)
  if(NOT mark STREQUAL "41445652")
    message(FATAL_ERROR "${${program}}: its tail states no room (no ADVR)")
  endif()
  string(SUBSTRING "${hex}" 8 2 low)
  string(SUBSTRING "${hex}" 10 2 high)
  math(EXPR room "0x${high}${low}")
  string(TOLOWER ${program} lower)
  string(SUBSTRING ${lower} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${lower} 1 -1 rest)
  string(APPEND rooms "      {\"${program}.COM\", kContent${first}${rest}Part, ${room}},\n")
endforeach()
file(WRITE ${OUT}.part
     "// Made by dos/room.cmake from the DOS programs' images.\n"
     "#include \"host/dos_room.h\"\n\nnamespace host {\n\n"
     "const std::vector<DosRoom>& dos_rooms() {\n"
     "  static const std::vector<DosRoom> rooms = {\n${rooms}  };\n  return rooms;\n}\n\n"
     "}  // namespace host\n")
file(RENAME ${OUT}.part ${OUT})
