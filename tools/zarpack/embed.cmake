# Writes a binary file as a C++ byte array: cmake -DIN=... -DOUT=... -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR count "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT}
"// Generated from stub.asm at build time.\n"
"#include <cstdint>\n#include <span>\n\n"
"#include \"tools/zarpack/mz.h\"\n\n"
"namespace zarpack {\n"
"namespace {\nconst std::uint8_t kStub[${count}] = {\n    ${bytes}\n};\n}  // namespace\n\n"
"std::span<const std::uint8_t> StubCode() { return kStub; }\n\n"
"}  // namespace zarpack\n")
