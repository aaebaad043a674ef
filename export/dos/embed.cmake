# Turns a binary file into a C++ source that defines it as a byte array:
#   cmake -DINPUT=file.bin -DOUTPUT=file.cpp -DNAME=Symbol -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} at build time; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n\n"
  "namespace exports::dos {\n"
  "extern const std::uint8_t ${NAME}[${size}] = {\n    ${bytes}\n};\n"
  "extern const std::size_t ${NAME}Size = ${size};\n"
  "}  // namespace exports::dos\n")
