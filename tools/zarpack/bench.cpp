// Packs each program named on the command line in memory (nothing is written) and
// prints: name, file size, packed size, load-module megabytes per second of packing.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/zarpack/mz.h"

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const zarpack::ReadResult read = zarpack::ReadProgram(file);
        if (!read.program) {
            std::printf("%s refused: %s\n", argv[i], read.why.c_str());
            status = 1;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const zarpack::PackResult packed = zarpack::Pack(*read.program, file.size() + 1000000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (packed.file.empty()) {
            std::printf("%s refused: %s\n", argv[i], packed.why.c_str());
            status = 1;
            continue;
        }
        std::printf("%s %zu %zu %.2f\n", argv[i], file.size(), packed.file.size(),
                    static_cast<double>(read.program->image.size()) / 1e6 / seconds);
    }
    std::printf("stub %zu\n", zarpack::StubCode().size());
    return status;
}
