// Packing one program file with the compressor's file contract: the packed program goes
// into a work folder under the program's DOS name, the original is renamed beside itself
// to NAME.old. Nothing is ever replaced; on a refusal every file stays as it was.
#pragma once
#include <filesystem>
#include <string>

#include "tools/zarpack/mz.h"

namespace zarpack {

struct Outcome {
    int status = 0;    // 0 packed; non-zero refused
    std::string line;  // one line for the user, without its line end
};

// original: host path of the program; dosName: its DOS name in capitals ("GAME.EXE").
Outcome PackFile(const std::filesystem::path& original, const std::string& dosName,
                 const std::filesystem::path& workFolder, const PackOptions& options = {});

// The original program back from a packed one, byte for byte, with the same contract:
// it goes into the work folder under dosName and the packed file becomes NAME.old.
Outcome UnpackFile(const std::filesystem::path& packed, const std::string& dosName,
                   const std::filesystem::path& workFolder);

// Reads a packed program and its original and checks that the packed one, expanded,
// is the original's image with the same relocations, registers and memory, and that
// it rebuilds the original file byte for byte.
Outcome TestFiles(const std::filesystem::path& packed, const std::filesystem::path& original);

}  // namespace zarpack
