# Writes the assembled expanders as C++ byte arrays:
#   cmake -DOUT=stub_code.cpp -DFAST=... -DFAST_RELOCS=... -DFAST_LARGE=... -DFAST_LARGE_RELOCS=...
#         -DBEST=... -DBEST_RELOCS=...
#         -DBEST_SMALL=... -DBEST_SMALL_RELOCS=... -DCOMPACT=... -DCOMPACT_RELOCS=... -P embed.cmake
function(to_array file name out)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR count "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  set(${out} "const std::uint8_t ${name}[${count}] = {\n    ${bytes}\n};\n" PARENT_SCOPE)
endfunction()
to_array(${FAST} kFast a)
to_array(${FAST_RELOCS} kFastRelocs b)
to_array(${FAST_LARGE} kFastLarge q)
to_array(${FAST_LARGE_RELOCS} kFastLargeRelocs r)
to_array(${BEST} kBest c)
to_array(${BEST_RELOCS} kBestRelocs d)
to_array(${BEST_SMALL} kBestSmall g)
to_array(${BEST_SMALL_RELOCS} kBestSmallRelocs h)
to_array(${COMPACT} kCompact s)
to_array(${COMPACT_RELOCS} kCompactRelocs t)
file(WRITE ${OUT}
"// Generated from stub.asm at build time.\n"
"#include <cstdint>\n#include <span>\n\n"
"#include \"tools/zarpack/mz.h\"\n\n"
"namespace zarpack {\n"
"namespace {\n${a}${b}${q}${r}${c}${d}${g}${h}${s}${t}}  // namespace\n\n"
"std::span<const std::uint8_t> StubCode(Codec codec, bool relocations, bool small) {\n"
"    if (codec == Codec::Fast && small) return relocations ? std::span<const std::uint8_t>(kFastRelocs) : kFast;\n"
"    if (codec == Codec::Fast) return relocations ? std::span<const std::uint8_t>(kFastLargeRelocs) : kFastLarge;\n"
"    if (codec == Codec::Compact) return relocations ? std::span<const std::uint8_t>(kCompactRelocs) : kCompact;\n"
"    if (small) return relocations ? std::span<const std::uint8_t>(kBestSmallRelocs) : kBestSmall;\n"
"    return relocations ? std::span<const std::uint8_t>(kBestRelocs) : kBest;\n"
"}\n\n"
"}  // namespace zarpack\n")
