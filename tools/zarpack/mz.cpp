#include "tools/zarpack/mz.h"

#include <algorithm>
#include <cstring>

#include "tools/zarpack/lz.h"

namespace zarpack {
namespace {

// Load module plus minimum allocation that DOS can still give a program: 624 KB.
constexpr std::uint32_t kConventionalParagraphs = 0x9C00;
// Stack of the expander, above its code and its probabilities.
constexpr std::uint32_t kStubStack = 0x200;
constexpr std::size_t kHeaderSize = 32;

// Byte offsets in the expander of the fields zarpack fills in.
enum StubField : std::size_t { kMove = 4, kCpar = 6, kStub = 8, kSs = 10, kSp = 12, kIp = 14, kCs = 16, kFieldsEnd = 22 };

std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void PutWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
std::uint32_t Paragraphs(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + 15) / 16); }

ReadResult Refuse(std::string why) { return ReadResult{std::nullopt, std::move(why)}; }

struct Header {
    std::uint32_t imageEnd = 0;  // bytes of the file the loader reads, header included
    std::uint32_t headerBytes = 0;
    std::uint16_t relocCount = 0, relocTable = 0, minAlloc = 0, maxAlloc = 0, ss = 0, sp = 0, ip = 0, cs = 0;
};

std::optional<Header> ReadHeader(std::span<const std::uint8_t> file, std::string& why) {
    if (file.size() < 0x1C || !((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'))) {
        why = "not an MZ executable";
        return std::nullopt;
    }
    Header h;
    const std::uint16_t lastPage = Word(file, 2), pages = Word(file, 4);
    if (pages == 0 || lastPage > 511) {
        why = "not an MZ executable (damaged header)";
        return std::nullopt;
    }
    h.imageEnd = pages * 512u - (lastPage ? 512u - lastPage : 0u);
    h.relocCount = Word(file, 6);
    h.headerBytes = Word(file, 8) * 16u;
    h.minAlloc = Word(file, 0x0A);
    h.maxAlloc = Word(file, 0x0C);
    h.ss = Word(file, 0x0E);
    h.sp = Word(file, 0x10);
    h.ip = Word(file, 0x14);
    h.cs = Word(file, 0x16);
    h.relocTable = Word(file, 0x18);
    if (h.headerBytes < 0x1C || h.headerBytes > h.imageEnd) {
        why = "not an MZ executable (damaged header)";
        return std::nullopt;
    }
    return h;
}

const char* NewStyleKind(std::span<const std::uint8_t> file) {
    if (file.size() < 0x40) return nullptr;
    const std::uint32_t at = Word(file, 0x3C) | (static_cast<std::uint32_t>(Word(file, 0x3E)) << 16);
    if (at == 0 || at > file.size() - 2) return nullptr;
    static const char* const kinds[] = {"PE", "NE", "LE", "LX"};
    for (const char* kind : kinds) {
        if (file[at] == kind[0] && file[at + 1] == kind[1]) {
            if (kind[0] == 'P' && (at + 4 > file.size() || file[at + 2] != 0 || file[at + 3] != 0)) continue;
            return kind;
        }
    }
    return nullptr;
}

std::vector<std::uint8_t> EncodeRelocations(const std::vector<std::uint32_t>& relocations) {
    std::vector<std::uint8_t> out;
    std::int64_t at = -1;
    for (const std::uint32_t r : relocations) {
        const auto d = static_cast<std::uint32_t>(r - at);
        if (d <= 0xFF) {
            out.push_back(static_cast<std::uint8_t>(d));
        } else {
            const std::uint32_t q = (d - 1) >> 4;
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(q & 0xFF));
            out.push_back(static_cast<std::uint8_t>(q >> 8));
            out.push_back(static_cast<std::uint8_t>(d - 16 * q));
        }
        at = r;
    }
    out.insert(out.end(), {0, 0, 0});
    return out;
}

}  // namespace

ReadResult ReadProgram(std::span<const std::uint8_t> file) {
    std::string why;
    const auto header = ReadHeader(file, why);
    if (!header) return Refuse(why);
    const Header& h = *header;
    if (const char* kind = NewStyleKind(file)) return Refuse(std::string("a new-style (") + kind + ") executable");
    if (file.size() < h.imageEnd) return Refuse("file shorter than its header says");
    if (file.size() > h.imageEnd) return Refuse("data after the load image (an overlay)");
    if (std::memcmp(&file[0x1C], kPackedMark, 4) == 0 && h.headerBytes >= 0x20) return Refuse("already packed by zarpack");
    if (h.minAlloc == 0 && h.maxAlloc == 0) return Refuse("a program loaded high");

    Program p;
    p.image.assign(file.begin() + h.headerBytes, file.begin() + h.imageEnd);
    if (static_cast<std::size_t>(h.relocTable) + h.relocCount * 4u > file.size())
        return Refuse("relocation table outside the file");
    for (std::uint32_t k = 0; k < h.relocCount; ++k) {
        const std::size_t at = h.relocTable + 4u * k;
        const std::uint32_t linear = Word(file, at + 2) * 16u + Word(file, at);
        if (linear + 2 > p.image.size()) return Refuse("relocation outside the load image");
        p.relocations.push_back(linear);
    }
    std::sort(p.relocations.begin(), p.relocations.end());
    if (std::adjacent_find(p.relocations.begin(), p.relocations.end()) != p.relocations.end())
        return Refuse("relocation table lists one word twice");
    p.ss = h.ss;
    p.sp = h.sp;
    p.cs = h.cs;
    p.ip = h.ip;
    const std::uint32_t imagePar = Paragraphs(p.image.size());
    p.minParagraphs = imagePar + h.minAlloc;
    p.maxParagraphs = h.maxAlloc == 0xFFFF ? 0xFFFFu : std::max(imagePar + h.maxAlloc, p.minParagraphs);
    if (p.minParagraphs > kConventionalParagraphs) return Refuse("image too large for conventional memory");
    return ReadResult{std::move(p), {}};
}

PackResult Pack(const Program& program, std::size_t originalSize) {
    const auto stub = StubCode();
    const Encoded enc = Compress(program.image);
    std::vector<std::uint8_t> payload = enc.stream;
    const auto relocs = EncodeRelocations(program.relocations);
    payload.insert(payload.end(), relocs.begin(), relocs.end());

    const std::uint32_t cpar = Paragraphs(payload.size());
    const std::uint32_t move = Paragraphs(enc.margin);
    const std::uint32_t stubAt = move + cpar;
    // Above the expander's code: its probabilities, then its stack.
    const std::uint32_t stackTop = Paragraphs(stub.size() + 2 * kContexts) * 16 + kStubStack;
    const std::uint32_t needed = std::max(stubAt + stackTop / 16, program.minParagraphs);
    const std::size_t loadBytes = cpar * 16u + stub.size();
    const std::uint32_t loadPar = Paragraphs(loadBytes);
    if (needed > kConventionalParagraphs || stubAt > 0xFFFF) return {{}, "image too large for conventional memory"};
    const std::size_t fileSize = kHeaderSize + loadBytes;
    if (fileSize >= originalSize) return {{}, "packed result not smaller"};

    const std::uint32_t minAlloc = needed - loadPar;
    const std::uint32_t maxAlloc = program.maxParagraphs >= 0xFFFF
                                       ? 0xFFFFu
                                       : std::clamp(program.maxParagraphs - std::min(program.maxParagraphs, loadPar),
                                                    minAlloc, 0xFFFFu);

    std::vector<std::uint8_t> out(fileSize, 0);
    out[0] = 'M';
    out[1] = 'Z';
    PutWord(out, 2, fileSize % 512);
    PutWord(out, 4, (fileSize + 511) / 512);
    PutWord(out, 6, 0);
    PutWord(out, 8, kHeaderSize / 16);
    PutWord(out, 0x0A, minAlloc);
    PutWord(out, 0x0C, maxAlloc);
    PutWord(out, 0x0E, stubAt);
    PutWord(out, 0x10, stackTop);
    PutWord(out, 0x14, 0);
    PutWord(out, 0x16, cpar);
    PutWord(out, 0x18, 0x1C);
    std::memcpy(&out[0x1C], kPackedMark, 4);
    std::copy(payload.begin(), payload.end(), out.begin() + kHeaderSize);
    const std::size_t stubFile = kHeaderSize + cpar * 16u;
    std::copy(stub.begin(), stub.end(), out.begin() + static_cast<std::ptrdiff_t>(stubFile));
    PutWord(out, stubFile + kMove, move);
    PutWord(out, stubFile + kCpar, cpar);
    PutWord(out, stubFile + kStub, stubAt);
    PutWord(out, stubFile + kSs, program.ss);
    PutWord(out, stubFile + kSp, program.sp);
    PutWord(out, stubFile + kIp, program.ip);
    PutWord(out, stubFile + kCs, program.cs);
    return {std::move(out), {}};
}

ReadResult Unpack(std::span<const std::uint8_t> file) {
    std::string why;
    const auto header = ReadHeader(file, why);
    if (!header) return Refuse(why);
    const Header& h = *header;
    const auto stub = StubCode();
    if (h.headerBytes < 0x20 || std::memcmp(&file[0x1C], kPackedMark, 4) != 0) return Refuse("not packed by zarpack");
    if (file.size() < h.imageEnd) return Refuse("file shorter than its header says");
    const std::span<const std::uint8_t> load = file.subspan(h.headerBytes, h.imageEnd - h.headerBytes);
    const std::size_t stubAtFile = h.cs * 16u;
    if (h.ip != 0 || stubAtFile + stub.size() > load.size()) return Refuse("expander missing");
    const auto code = load.subspan(stubAtFile, stub.size());
    if (!std::equal(code.begin(), code.begin() + kMove, stub.begin()) ||
        !std::equal(code.begin() + kFieldsEnd, code.end(), stub.begin() + kFieldsEnd))
        return Refuse("expander differs from this zarpack's");
    const std::uint32_t move = Word(code, kMove), cpar = Word(code, kCpar), stubAt = Word(code, kStub);
    if (cpar != h.cs || stubAt != move + cpar || h.ss != stubAt) return Refuse("expander fields inconsistent");

    // The memory DOS gives the program at its least, from the load segment.
    const std::uint32_t loadPar = Paragraphs(load.size());
    const std::uint32_t total = loadPar + h.minAlloc;
    if (total < stubAt + (h.sp + 15u) / 16 || h.sp < Paragraphs(stub.size() + 2 * kContexts) * 16) return Refuse("memory too small for the expander");
    std::vector<std::uint8_t> mem(total * 16u, 0);
    std::copy(load.begin(), load.end(), mem.begin());
    // The expander's own copy goes above the data; then the data moves up.
    std::memmove(&mem[move * 16u], &mem[0], cpar * 16u);
    std::size_t consumed = 0;
    const std::size_t in = move * 16u;
    // The output may grow up to the expander's copy, never into it.
    const auto produced = ExpandInPlace(mem, in, stubAt * 16u, &consumed);
    if (!produced) return Refuse("compressed stream damaged");

    Program p;
    p.image.assign(mem.begin(), mem.begin() + static_cast<std::ptrdiff_t>(*produced));
    std::size_t at = in + consumed;
    const std::size_t end = in + cpar * 16u;
    std::int64_t pointer = -1;
    auto byte = [&](std::uint32_t& v) {
        if (at >= end) return false;
        v = mem[at++];
        return true;
    };
    for (;;) {
        std::uint32_t b = 0, lo = 0, hi = 0;
        if (!byte(b)) return Refuse("relocation list damaged");
        if (b == 0) {
            if (!byte(lo) || !byte(hi)) return Refuse("relocation list damaged");
            if (lo == 0 && hi == 0) break;
            if (!byte(b)) return Refuse("relocation list damaged");
            b += 16u * (lo | (hi << 8));
        }
        pointer += b;
        if (pointer + 2 > static_cast<std::int64_t>(p.image.size())) return Refuse("relocation outside the image");
        p.relocations.push_back(static_cast<std::uint32_t>(pointer));
    }
    p.ss = Word(code, kSs);
    p.sp = Word(code, kSp);
    p.cs = Word(code, kCs);
    p.ip = Word(code, kIp);
    p.minParagraphs = total;
    p.maxParagraphs = h.maxAlloc == 0xFFFF ? 0xFFFFu : loadPar + h.maxAlloc;
    return ReadResult{std::move(p), {}};
}

std::string Compare(const Program& original, const Program& packed) {
    if (packed.image.size() != original.image.size()) return "image sizes differ";
    const auto diff = std::mismatch(original.image.begin(), original.image.end(), packed.image.begin());
    if (diff.first != original.image.end())
        return "images differ at byte " + std::to_string(diff.first - original.image.begin());
    if (packed.relocations != original.relocations) return "relocations differ";
    if (packed.ss != original.ss || packed.sp != original.sp) return "stack pointers differ";
    if (packed.cs != original.cs || packed.ip != original.ip) return "entry points differ";
    if (packed.minParagraphs < original.minParagraphs) return "packed program asks for less memory";
    if (packed.maxParagraphs < std::min<std::uint32_t>(original.maxParagraphs, 0xFFFF))
        return "packed program asks for less memory at most";
    return {};
}

}  // namespace zarpack
