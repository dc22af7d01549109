# Writes the assembled launcher as a C++ byte array: cmake -DIN=... -DOUT=... -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR count "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT}
"// Generated from tools/dosrun/run.asm at build time.\n"
"#include \"platform/programs/internal/dosbox_launcher.h\"\n\n"
"namespace platform::dosbox {\n"
"namespace {\nconst std::uint8_t kLauncher[${count}] = {\n    ${bytes}\n};\n}  // namespace\n\n"
"std::span<const std::uint8_t> LauncherCode() { return kLauncher; }\n\n"
"}  // namespace platform::dosbox\n")
