// Packs each program named on the command line in memory (nothing is written), with
// the default codec and with --best, and prints one line per program:
//   name bytes fast-bytes fast-MB/s best-bytes exepack
// where exepack is "-" for a program not packed with EXEPACK, otherwise the sizes
// (default codec, --best) when the EXEPACK'd image is packed as it is; sizes are "-"
// when refused, with the reason. Then the expanders' sizes: bit-tag, range-coded, the
// small range-coded one and the large bit-tag one, each without and with relocation code.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/zarpack/exepack.h"
#include "tools/zarpack/mz.h"

namespace {

struct Timed {
    zarpack::PackResult packed;
    double seconds = 0;
};

Timed PackTimed(const std::vector<std::uint8_t>& file, const zarpack::PackOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    Timed t;
    const zarpack::ReadResult read = zarpack::ReadProgram(file);
    if (!read.program) {
        t.packed.why = read.why;
        return t;
    }
    t.packed = zarpack::Pack(zarpack::ToPack(*read.program, options.unpackExepack), file.size() + 1000000, options);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);
        const Timed fast = PackTimed(file, {zarpack::Codec::Fast, false});
        if (fast.packed.file.empty()) {
            std::printf("%s %zu - - - %s\n", name.c_str(), file.size(), fast.packed.why.c_str());
            continue;
        }
        const Timed best = PackTimed(file, {zarpack::Codec::Best, true});
        std::string exepack = "-";
        if (zarpack::UnpackExepack(*zarpack::ReadProgram(file).program)) {
            const Timed a = PackTimed(file, {zarpack::Codec::Fast, false, false});
            const Timed b = PackTimed(file, {zarpack::Codec::Best, true, false});
            exepack = std::to_string(a.packed.file.size()) + "/" + std::to_string(b.packed.file.size());
        }
        std::printf("%s %zu %zu %.2f %zu %s\n", name.c_str(), file.size(), fast.packed.file.size(),
                    static_cast<double>(file.size()) / 1e6 / fast.seconds, best.packed.file.size(), exepack.c_str());
    }
    std::printf(
        "expanders %zu %zu %zu %zu %zu %zu %zu %zu %zu %zu\n",
        zarpack::StubCode(zarpack::Codec::Fast, false, true).size(),
        zarpack::StubCode(zarpack::Codec::Fast, true, true).size(),
        zarpack::StubCode(zarpack::Codec::Best, false).size(), zarpack::StubCode(zarpack::Codec::Best, true).size(),
        zarpack::StubCode(zarpack::Codec::Best, false, true).size(),
        zarpack::StubCode(zarpack::Codec::Best, true, true).size(),
        zarpack::StubCode(zarpack::Codec::Fast, false).size(), zarpack::StubCode(zarpack::Codec::Fast, true).size(),
        zarpack::StubCode(zarpack::Codec::Compact, false).size(),
        zarpack::StubCode(zarpack::Codec::Compact, true).size());
    return 0;
}
