# Turns a binary file into a C++ source that defines it as a byte array:
#     const unsigned char NAME[] = {...};  const size_t NAME_size = ...;
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -P embed_binary.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes per line keeps the file readable in a diff of the build tree.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
"// Made by the build from ${source_name}; do not edit.
#include <cstddef>

extern const unsigned char ${NAME}[];
extern const size_t ${NAME}_size;
const unsigned char ${NAME}[] = {
    ${bytes}
};
const size_t ${NAME}_size = ${size};
")
