// RUN.COM, the DOS side of a run in DOSBox (tools/dosrun/run.asm), assembled at build time.
#pragma once
#include <cstdint>
#include <span>

namespace platform::dosbox {

std::span<const std::uint8_t> LauncherCode();

}  // namespace platform::dosbox
