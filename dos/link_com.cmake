# Links a .COM image whose room for a content block is all the segment leaves free: a first link
# (room 0) gives the sizes of the image and of the zeroed data, a second the image with the room
# its tail states (see com.ld), as an ELF file (FILE's name with .elf, which the disassembly
# check reads) and copied out as the bare image.
#
#   cmake -DLLD=ld.lld -DNM=nm -DOBJCOPY=objcopy -DSCRIPT=com.ld -DOUT=FILE -DDATA_LIMIT=0xE000
#         -P link_com.cmake OBJECT...
#
# DATA_LIMIT is where the zeroed data must end, the stack lying above it.
set(objects)
set(take OFF)
foreach(i RANGE ${CMAKE_ARGC})
  if(take AND DEFINED CMAKE_ARGV${i})
    list(APPEND objects ${CMAKE_ARGV${i}})
  endif()
  if("${CMAKE_ARGV${i}}" STREQUAL "link_com.cmake" OR "${CMAKE_ARGV${i}}" MATCHES "/link_com\\.cmake$")
    set(take ON)
  endif()
endforeach()
set(link ${LLD} -m elf_i386 -T ${SCRIPT} --gc-sections --defsym=__data_limit=${DATA_LIMIT})
execute_process(COMMAND ${link} --defsym=__content_capacity=0 -o ${OUT}.elf ${objects}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "linking ${OUT} failed")
endif()
execute_process(COMMAND ${NM} ${OUT}.elf OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot read ${OUT}.elf")
endif()
foreach(name __image_end __bss_start __bss_end)
  if(NOT symbols MATCHES "([0-9a-fA-F]+) [A-Za-z] ${name}\n")
    message(FATAL_ERROR "${OUT}.elf has no ${name}")
  endif()
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
# The zeroed data must end at the limit at the latest and start on a 16-byte boundary.
math(EXPR room "((${DATA_LIMIT} - (${__bss_end} - ${__bss_start})) & ~15) - ${__image_end}")
if(room LESS 0)
  message(FATAL_ERROR "${OUT}: the program does not fit one segment with its stack")
endif()
if(room GREATER 65535)
  set(room 65535)
endif()
string(REGEX REPLACE "\\.[^./]*$" ".elf" elf ${OUT})
execute_process(COMMAND ${link} --defsym=__content_capacity=${room} -o ${elf} ${objects}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "linking ${OUT} failed")
endif()
execute_process(COMMAND ${OBJCOPY} -O binary ${elf} ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJCOPY} cannot copy out ${OUT}")
endif()
file(REMOVE ${OUT}.elf)
