# Turns layout.h into layout.inc for nasm: cmake -DIN=layout.h -DOUT=layout.inc -P layout.cmake
file(STRINGS ${IN} lines REGEX "^inline constexpr std::uint32_t k[A-Za-z0-9]+ = [0-9A-Fa-fx]+;")
set(text "; Generated from layout.h at build time.\n")
foreach(line ${lines})
  string(REGEX REPLACE "^inline constexpr std::uint32_t (k[A-Za-z0-9]+) = ([0-9A-Fa-fx]+);.*" "\\1 equ \\2" def "${line}")
  string(APPEND text "${def}\n")
endforeach()
file(WRITE ${OUT} "${text}")
