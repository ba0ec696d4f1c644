# Writes a C++ source that holds a file's bytes as a constant array NAME and their count
# NAME_bytes:  cmake -DIN=FILE -DOUT=FILE.cpp -DNAME=Name -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " body "${body}")
file(WRITE ${OUT}.part
     "// Made from ${IN} by embed.cmake.\n#include <cstddef>\n\n"
     "extern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}_bytes;\n"
     "const unsigned char ${NAME}[] = {\n  ${body}\n};\n"
     "const std::size_t ${NAME}_bytes = ${bytes};\n")
file(RENAME ${OUT}.part ${OUT})
