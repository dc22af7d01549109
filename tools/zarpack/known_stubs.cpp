// The expanders zarpack knows in a packed file: those it writes now, from their code, and
// the earlier ones it still reads, by their lengths and fingerprints. An earlier expander
// is kept as its fingerprint only; its source stays in the history, as the file named
// beside it (`git show COMMIT:tools/zarpack/FILE`; nasm -f bin, -DRELOCS for the form with
// relocations, -DSMALL for the small range-coded one).
#include <vector>

#include "tools/zarpack/layout.h"
#include "tools/zarpack/mz.h"

namespace zarpack {

std::uint64_t StubFingerprint(std::span<const std::uint8_t> code) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i >= kFieldMove && i < kFieldsEnd) continue;
        hash = (hash ^ code[i]) * 0x100000001B3u;
    }
    return hash;
}

namespace {

KnownStub Current(Codec codec, bool relocations, bool small) {
    const auto code = StubCode(codec, relocations, small);
    return {codec, relocations, code.size(), StubFingerprint(code)};
}

// clang-format off
const KnownStub kEarlier[] = {
    // zarpack 1.0's default expander: ae8b4b8, stub_fast1.asm
    {Codec::Fast, false, 344, 0x3269B5AEA132CDCDu}, {Codec::Fast, true, 392, 0x2EA99182B50B5258u},
    // the second default expander: 36393ab, stub_fast2.asm
    {Codec::Fast, false, 348, 0x5F6CC00226619AB8u}, {Codec::Fast, true, 396, 0x384E18944E2C31ABu},
    // the third default expander: b34fc4a, stub_fast3.asm
    {Codec::Fast, false, 338, 0x1B086A88A2A9608Fu}, {Codec::Fast, true, 388, 0x4F2AE71AB5A09614u},
    // the first range-coded expanders, large and small form: a930f41, stub_best1.asm
    {Codec::Best, false, 1728, 0xC5BB95459339C057u}, {Codec::Best, true, 1778, 0xDC02FB7CEEFA48F5u},
    {Codec::Best, false, 884, 0xA2BBF64A9FA307EEu},  {Codec::Best, true, 934, 0x23D7A50CF1789FC8u},
};
// clang-format on

}  // namespace

std::span<const KnownStub> KnownStubs() {
    static const std::vector<KnownStub> known = [] {
        std::vector<KnownStub> all;
        for (const bool relocations : {false, true}) {
            for (const bool small : {true, false}) {
                all.push_back(Current(Codec::Fast, relocations, small));
                all.push_back(Current(Codec::Best, relocations, small));
            }
            all.push_back(Current(Codec::Compact, relocations, true));
        }
        all.insert(all.end(), std::begin(kEarlier), std::end(kEarlier));
        return all;
    }();
    return known;
}

}  // namespace zarpack
