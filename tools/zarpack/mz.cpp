#include "tools/zarpack/mz.h"

#include <algorithm>
#include <cstring>

#include "tools/zarpack/layout.h"
#include "tools/zarpack/words.h"

namespace zarpack {
namespace {

constexpr std::uint32_t kConventionalParagraphs = kMaxImageBytes / 16;
constexpr std::size_t kPackedHeaderSize = 32;
// The packed header's bytes past its fields start what rebuilds the original.
constexpr std::size_t kRestoreInHeaderAt = 0x1C;
// From this image size on, the default codec packs an EXEPACK'd program smaller unpacked.
constexpr std::size_t kExepackAlwaysGains = 0x10000;
// Counts encoded bytes, not entries: EncodeRelocations spends one byte on a near relocation and
// four on a jump.
constexpr std::size_t kMaxRelocationList = 0xFFF0;

std::uint32_t Paragraphs(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + 15) / 16); }

// What the expander of a codec needs above its code, below its stack.
std::size_t WorkBytes(Codec codec) {
    return codec == Codec::Best ? kBestWork : codec == Codec::Compact ? kCompactWork : 0;
}

ReadResult Refuse(std::string why) { return ReadResult{std::nullopt, std::move(why)}; }

// The fields of an MZ header, each a word at its place.
struct MzHeader {
    // lastPage counts the bytes used in the last 512-byte page, 0 meaning a full one: 3 pages with
    // lastPage 100 end at 1536 - 412 = 1124.
    std::uint16_t lastPage = 0, pages = 0, relocCount = 0, headerParagraphs = 0, minAlloc = 0, maxAlloc = 0, ss = 0,
                  sp = 0, checksum = 0, ip = 0, cs = 0, relocTable = 0, overlayNumber = 0;

    // Bytes of the file the loader reads, header included.
    std::uint32_t ImageEnd() const { return pages * 512u - (lastPage ? 512u - lastPage : 0u); }
    std::uint32_t HeaderBytes() const { return headerParagraphs * 16u; }
    // Inverse of ImageEnd: 1124 bytes give lastPage 100 and 3 pages, 1024 give 0 and 2.
    void SetImageEnd(std::size_t bytes) {
        lastPage = static_cast<std::uint16_t>(bytes % 512);
        pages = static_cast<std::uint16_t>((bytes + 511) / 512);
    }
};
constexpr std::size_t kMzFieldsEnd = 0x1C;
constexpr struct {
    std::size_t at;
    std::uint16_t MzHeader::*field;
} kMzFields[] = {
    {0x02, &MzHeader::lastPage},
    {0x04, &MzHeader::pages},
    {0x06, &MzHeader::relocCount},
    {0x08, &MzHeader::headerParagraphs},
    {0x0A, &MzHeader::minAlloc},
    {0x0C, &MzHeader::maxAlloc},
    {0x0E, &MzHeader::ss},
    {0x10, &MzHeader::sp},
    {0x12, &MzHeader::checksum},
    {0x14, &MzHeader::ip},
    {0x16, &MzHeader::cs},
    {0x18, &MzHeader::relocTable},
    {0x1A, &MzHeader::overlayNumber},
};

std::optional<MzHeader> ReadHeader(std::span<const std::uint8_t> file, std::string& why) {
    if (file.size() < kMzFieldsEnd || !((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'))) {
        why = "not an MZ executable";
        return std::nullopt;
    }
    MzHeader h;
    for (const auto& f : kMzFields) h.*f.field = Word(file, f.at);
    // The page tests come before ImageEnd is used: with 0 pages and a non-zero lastPage its
    // unsigned subtraction would wrap to a huge size.
    if (h.pages == 0 || h.lastPage > 511 || h.HeaderBytes() < kMzFieldsEnd || h.HeaderBytes() > h.ImageEnd()) {
        why = "not an MZ executable (damaged header)";
        return std::nullopt;
    }
    return h;
}

void WriteHeader(const MzHeader& h, std::span<std::uint8_t> out) {
    out[0] = 'M';
    out[1] = 'Z';
    for (const auto& f : kMzFields) PutWord(out, f.at, h.*f.field);
}

// The expander patches es:di: es counts paragraphs from one below the image (seg 0)
// and di starts at 0Fh. A step of 1..255 bytes moves di; otherwise, or before di
// would pass kRelocDiLimit, 0, q, b moves es on by q and sets di to b.
constexpr std::uint32_t kRelocDiLimit = 0xFF00;

// Needs a rising list. Relocations 0 and 300 become 1, then 0, 19, 0, 12: for the first, at is 16,
// one above di = 15; for the second it is 316, which is 300 past di = 16 and too far for one byte,
// so the step is a jump to paragraph 19, byte 12.
std::vector<std::uint8_t> EncodeRelocations(const std::vector<std::uint32_t>& relocations) {
    std::vector<std::uint8_t> out;
    std::uint32_t seg = 0, di = 15;
    for (const std::uint32_t r : relocations) {
        const std::uint32_t at = r + 16;  // from the start of seg 0
        const std::uint32_t d = at - (seg * 16 + di);
        if (d <= 0xFF && di + d <= kRelocDiLimit) {
            out.push_back(static_cast<std::uint8_t>(d));
            di += d;
        } else {
            // q is never 0 here, because at lies more than 255 bytes above seg * 16; that leaves
            // 0, 0, 0 free as the end mark.
            const std::uint32_t q = (at >> 4) - seg;
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(q & 0xFF));
            out.push_back(static_cast<std::uint8_t>(q >> 8));
            out.push_back(static_cast<std::uint8_t>(at & 15));
            seg = at >> 4;
            di = at & 15;
        }
    }
    out.insert(out.end(), {0, 0, 0});
    return out;
}

// What -d needs besides the image: the true file length and the header area, its
// relocation entries rewritten against the sorted list (segment steps and places in
// that list, nearly all zeros), all in one bit-tag stream.
// Then, for an EXEPACK'd program, the layout that rebuilds its image.
constexpr std::size_t kRestoreFields = 8;

// The header's fields that the packed program tells already are kept as their
// difference (an exclusive or) from it, zeros in the usual case; applied twice, the
// same call gives them back.
void XorKnownFields(std::span<std::uint8_t> area, const Program& p, bool exepack) {
    const struct {
        std::size_t at;
        std::uint32_t value;
    } known[] = {
        {0x06, exepack ? 0u : static_cast<std::uint32_t>(p.relocations.size())},
        {0x08, static_cast<std::uint32_t>(area.size() / 16)},
        {0x0C, 0xFFFF},
        {0x0E, p.ss},
        {0x10, p.sp},
        {0x14, p.ip},
        {0x16, p.cs},
    };
    for (const auto& k : known) PutWord(area, k.at, Word(area, k.at) ^ (k.value & 0xFFFF));
}
std::vector<std::uint8_t> RestoreData(const Program& p, const MzHeader& h) {
    std::vector<std::uint8_t> t(kRestoreFields + p.header.size());
    for (std::size_t k = 0; k < 4; ++k) {
        t[k] = static_cast<std::uint8_t>(p.missing >> (8 * k));
        t[4 + k] = static_cast<std::uint8_t>(p.header.size() >> (8 * k));
    }
    std::copy(p.header.begin(), p.header.end(), t.begin() + kRestoreFields);
    if (p.exepack) {
        const auto layout = SaveLayout(*p.exepack);
        t.insert(t.end(), layout.begin(), layout.end());
    }
    const std::span<std::uint8_t> area(t.data() + kRestoreFields, p.header.size());
    XorKnownFields(area, p, p.exepack.has_value());
    std::uint16_t seg = 0;
    for (std::uint32_t k = 0; k < h.relocCount; ++k) {
        const std::size_t at = h.relocTable + 4u * k;
        const std::uint16_t off = Word(p.header, at), s = Word(p.header, at + 2);
        const std::uint32_t linear = s * 16u + off;
        const auto rank = static_cast<std::uint32_t>(
            std::lower_bound(p.relocations.begin(), p.relocations.end(), linear) - p.relocations.begin());
        PutWord(area, at, static_cast<std::uint16_t>(s - seg));
        PutWord(area, at + 2, static_cast<std::uint16_t>(rank - k));
        seg = s;
    }
    return Compress(t, Codec::Fast).stream;
}

// The header area and true length back from RestoreData; false when they do not fit.
bool ApplyRestoreData(std::span<const std::uint8_t> stream, Program& p) {
    const auto t = Expand(stream, 2 * 0x10000u * 16, Codec::Fast);
    if (!t || t->size() < kRestoreFields) return false;
    auto get32 = [&](std::size_t at) {
        std::size_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v |= static_cast<std::size_t>((*t)[at + k]) << (8 * k);
        return v;
    };
    p.missing = get32(0);
    const std::size_t headerSize = get32(4);
    if (headerSize > t->size() - kRestoreFields) return false;
    p.header.assign(t->begin() + kRestoreFields, t->begin() + static_cast<std::ptrdiff_t>(kRestoreFields + headerSize));
    if (t->size() > kRestoreFields + headerSize) {
        p.exepack = LoadLayout(
            std::vector<std::uint8_t>(t->begin() + static_cast<std::ptrdiff_t>(kRestoreFields + headerSize), t->end()));
        if (!p.exepack) return false;
    }
    if (p.header.size() < kMzFieldsEnd) return false;
    XorKnownFields(p.header, p, p.exepack.has_value());
    std::string why;
    const auto h = ReadHeader(p.header, why);
    if (!h || h->HeaderBytes() != p.header.size() || (!p.exepack && h->relocCount != p.relocations.size()) ||
        h->relocTable + 4u * h->relocCount > p.header.size() || p.missing > p.image.size())
        return false;
    std::uint16_t seg = 0;
    for (std::uint32_t k = 0; k < h->relocCount; ++k) {
        const std::size_t at = h->relocTable + 4u * k;
        seg = static_cast<std::uint16_t>(seg + Word(p.header, at));
        const std::uint32_t rank = (Word(p.header, at + 2) + k) & 0xFFFF;
        if (rank >= p.relocations.size()) return false;
        const std::int64_t off = static_cast<std::int64_t>(p.relocations[rank]) - seg * 16;
        if (off < 0 || off > 0xFFFF) return false;
        PutWord(p.header, at, static_cast<std::uint32_t>(off));
        PutWord(p.header, at + 2, seg);
    }
    return true;
}

struct FoundStub {
    Codec codec = Codec::Fast;
    bool relocations = false;
    std::size_t size = 0;  // the expander's length
};

// The expander at the packed program's entry point, if it is one of this zarpack's:
// its code past the fields tells the codec and the relocation code.
std::optional<FoundStub> FindStub(std::span<const std::uint8_t> file, const MzHeader& h) {
    const std::size_t at = h.HeaderBytes() + h.cs * 16u;
    if (h.ip != 0 || h.HeaderBytes() != kPackedHeaderSize || h.ImageEnd() > file.size()) return std::nullopt;
    for (const KnownStub& k : KnownStubs()) {
        if (at + k.size > h.ImageEnd()) continue;
        if (StubFingerprint(file.subspan(at, k.size)) == k.fingerprint)
            return FoundStub{k.codec, k.relocations, k.size};
    }
    return std::nullopt;
}

PackResult PackWith(const Program& program, std::size_t originalSize, Codec codec) {
    const bool relocs = !program.relocations.empty();
    // The relocation list is expanded behind the image, from its next paragraph.
    std::vector<std::uint8_t> data = program.image;
    const std::uint32_t imagePar = Paragraphs(data.size());
    if (relocs) {
        data.resize(imagePar * 16u, 0);
        const auto list = EncodeRelocations(program.relocations);
        // The expander reads the list within one segment.
        if (list.size() > kMaxRelocationList) return {{}, "too many relocations", codec};
        data.insert(data.end(), list.begin(), list.end());
    }
    const auto stub = StubCode(codec, relocs, data.size() <= (codec == Codec::Best ? kSmallBestData : kSmallFastData));
    const Encoded enc = Compress(data, codec);
    const std::vector<std::uint8_t>& payload = enc.stream;
    std::string why;
    const auto original = ReadHeader(program.header, why);
    if (!original) return {{}, why, codec};
    const auto restore = RestoreData(program, *original);

    const std::uint32_t cpar = Paragraphs(payload.size());
    const std::uint32_t move = Paragraphs(enc.margin);
    const std::uint32_t stubAt = move + cpar;
    // Above the expander's code: the range coder's work area, then its stack.
    const std::size_t work = stub.size() + WorkBytes(codec);
    const std::uint32_t stackTop = Paragraphs(work) * 16 + kStubStack;
    const std::uint32_t needed = std::max(stubAt + stackTop / 16, program.minParagraphs);
    // The restore data fills the header's last bytes and the gap up to the expander's
    // paragraph first.
    const std::size_t inHeader = std::min(restore.size(), kPackedHeaderSize - kRestoreInHeaderAt);
    const std::size_t head = std::min(restore.size() - inHeader, cpar * 16u - payload.size());
    const std::size_t loadBytes = cpar * 16u + stub.size() + restore.size() - inHeader - head;
    const std::uint32_t loadPar = Paragraphs(loadBytes);
    if (needed > kConventionalParagraphs || stubAt > 0xFFFF || loadPar > needed)
        return {{}, "image too large for conventional memory", codec};
    const std::size_t fileSize = kPackedHeaderSize + loadBytes + program.overlay.size();
    if (fileSize >= originalSize) return {{}, "packed result not smaller", codec};

    MzHeader h;
    h.SetImageEnd(kPackedHeaderSize + loadBytes);
    h.headerParagraphs = kPackedHeaderSize / 16;
    h.minAlloc = static_cast<std::uint16_t>(needed - loadPar);
    h.maxAlloc = static_cast<std::uint16_t>(
        program.maxParagraphs >= 0xFFFF
            ? 0xFFFFu
            : std::clamp(program.maxParagraphs - std::min(program.maxParagraphs, loadPar), needed - loadPar, 0xFFFFu));
    h.ss = static_cast<std::uint16_t>(stubAt);
    h.sp = static_cast<std::uint16_t>(stackTop);
    h.cs = static_cast<std::uint16_t>(cpar);
    h.relocTable = kRestoreInHeaderAt;

    std::vector<std::uint8_t> out(fileSize, 0);
    WriteHeader(h, out);
    std::copy_n(restore.begin(), inHeader, out.begin() + kRestoreInHeaderAt);
    auto at = out.begin() + kPackedHeaderSize;
    at = std::copy(payload.begin(), payload.end(), at);
    std::copy_n(restore.begin() + static_cast<std::ptrdiff_t>(inHeader), head, at);
    at = out.begin() + static_cast<std::ptrdiff_t>(kPackedHeaderSize + cpar * 16u);
    const std::size_t stubFile = static_cast<std::size_t>(at - out.begin());
    at = std::copy(stub.begin(), stub.end(), at);
    at = std::copy(restore.begin() + static_cast<std::ptrdiff_t>(inHeader + head), restore.end(), at);
    std::copy(program.overlay.begin(), program.overlay.end(), at);
    const std::span<std::uint8_t> fields(&out[stubFile], stub.size());
    PutWord(fields, kFieldMove, move);
    PutWord(fields, kFieldCpar, cpar);
    PutWord(fields, kFieldStub, stubAt);
    PutWord(fields, kFieldSs, program.ss);
    PutWord(fields, kFieldSp, program.sp);
    PutWord(fields, kFieldIp, program.ip);
    PutWord(fields, kFieldCs, program.cs);
    PutWord(fields, kFieldImage, imagePar);
    return {std::move(out), {}, codec, payload.size()};
}

}  // namespace

// Takes an EXEPACK'd file as it stands, with exepack unset; undoing that is left to ToPack.
ReadResult ReadProgram(std::span<const std::uint8_t> file) {
    std::string why;
    const auto header = ReadHeader(file, why);
    if (!header) return Refuse(why);
    const MzHeader& h = *header;
    if (const char* kind = NewStyleKind(file)) return Refuse(std::string("a new-style (") + kind + ") executable");
    if (file.size() < h.HeaderBytes()) return Refuse("file shorter than its header");
    if (FindStub(file, h)) return Refuse("already packed by zarpack");
    if (h.minAlloc == 0 && h.maxAlloc == 0) return Refuse("a program loaded high");
    if (static_cast<std::size_t>(h.relocTable) + h.relocCount * 4u > h.HeaderBytes())
        return Refuse("relocation table outside the header");

    Program p;
    p.header.assign(file.begin(), file.begin() + h.HeaderBytes());
    const std::size_t loaded = std::min<std::size_t>(file.size(), h.ImageEnd());
    p.image.assign(file.begin() + h.HeaderBytes(), file.begin() + static_cast<std::ptrdiff_t>(loaded));
    // A file of 1000 bytes whose header claims 1124 has missing = 124; the image is filled up with
    // zeros and FileOf drops those 124 again.
    p.missing = h.ImageEnd() - loaded;
    p.image.resize(h.ImageEnd() - h.HeaderBytes(), 0);
    p.overlay.assign(file.begin() + static_cast<std::ptrdiff_t>(loaded), file.end());
    for (std::uint32_t k = 0; k < h.relocCount; ++k) {
        const std::size_t at = h.relocTable + 4u * k;
        const std::uint32_t linear = Word(file, at + 2) * 16u + Word(file, at);
        // The whole two-byte word must lie in the image, so the last valid address is size - 2.
        if (linear + 2 > p.image.size()) return Refuse("relocation outside the load image");
        p.relocations.push_back(linear);
    }
    std::sort(p.relocations.begin(), p.relocations.end());
    // The same address twice would be a step of 0 in EncodeRelocations, which is its escape byte.
    if (std::adjacent_find(p.relocations.begin(), p.relocations.end()) != p.relocations.end())
        return Refuse("relocation table lists one word twice");
    p.ss = h.ss;
    p.sp = h.sp;
    p.cs = h.cs;
    p.ip = h.ip;
    const std::uint32_t imagePar = Paragraphs(p.image.size());
    p.minParagraphs = imagePar + h.minAlloc;
    // A maximum below the minimum is raised to it; FFFFh stays as the mark for all memory.
    p.maxParagraphs = h.maxAlloc == 0xFFFF ? 0xFFFFu : std::max(imagePar + h.maxAlloc, p.minParagraphs);
    if (p.minParagraphs > kConventionalParagraphs) return Refuse("image too large for conventional memory");
    return ReadResult{std::move(p), {}};
}

// Rebuilds the original file, or returns an empty one when missing exceeds the image. For an
// EXEPACK'd program the packing is redone first, because missing counts bytes of that form.
std::vector<std::uint8_t> FileOf(const Program& p) {
    std::vector<std::uint8_t> file = p.header;
    const std::vector<std::uint8_t> image = p.exepack ? RepackExepack(p.image, p.relocations, *p.exepack) : p.image;
    if (p.missing > image.size()) return {};
    file.insert(file.end(), image.begin(), image.end() - static_cast<std::ptrdiff_t>(p.missing));
    file.insert(file.end(), p.overlay.begin(), p.overlay.end());
    return file;
}

Program ToPack(const Program& read, bool unpackExepack) {
    if (unpackExepack)
        if (auto real = UnpackExepack(read)) return std::move(*real);
    return read;
}

namespace {

// An empty file marks a failed attempt. Equal sizes keep a; when both failed, b and its reason are
// returned.
PackResult Smaller(PackResult a, PackResult b) {
    if (a.file.empty() || (!b.file.empty() && b.file.size() < a.file.size())) return b;
    return a;
}

PackResult PackCodecs(const Program& program, std::size_t originalSize, const PackOptions& options) {
    PackResult first = PackWith(program, originalSize, options.codec);
    if (!options.tryBoth) return first;
    PackResult both = Smaller(
        std::move(first), PackWith(program, originalSize, options.codec == Codec::Fast ? Codec::Best : Codec::Fast));
    // The compact form's small expander pays on small programs only, and it is kept
    // only where it expands quickly enough.
    if (program.image.size() > kCompactImage) return both;
    PackResult compact = PackWith(program, originalSize, Codec::Compact);
    if (compact.stream > kCompactStream) return both;
    return Smaller(std::move(both), std::move(compact));
}

}  // namespace

PackResult Pack(const Program& program, std::size_t originalSize, const PackOptions& options) {
    PackResult packed = PackCodecs(program, originalSize, options);
    // An EXEPACK'd program's own form may still pack smaller: the layout that rebuilds
    // it can cost more than the runs of EXEPACK save. With the default codec only small
    // ones do; the range-coded stream codes those runs so cheaply that it is worth trying
    // at every size.
    if (program.exepack && (options.codec == Codec::Best || program.image.size() < kExepackAlwaysGains)) {
        // Writing the original file and reading it again gives a Program without exepack, whose
        // image, relocations and registers are those of the EXEPACK'd form.
        if (const auto read = ReadProgram(FileOf(program)); read.program)
            packed = Smaller(std::move(packed), PackCodecs(*read.program, originalSize, options));
    }
    return packed;
}

ReadResult Unpack(std::span<const std::uint8_t> file) {
    std::string why;
    const auto header = ReadHeader(file, why);
    if (!header) return Refuse(why);
    const MzHeader& h = *header;
    const auto found = FindStub(file, h);
    if (!found) return Refuse("not packed by zarpack");
    const std::span<const std::uint8_t> load = file.subspan(h.HeaderBytes(), h.ImageEnd() - h.HeaderBytes());
    const std::size_t stubAtFile = h.cs * 16u;
    const std::optional<Codec> codec = found->codec;
    const bool relocs = found->relocations;
    const std::size_t stubSize = found->size;
    const auto code = load.subspan(stubAtFile, stubSize);
    const std::uint32_t move = Word(code, kFieldMove), cpar = Word(code, kFieldCpar), stubAt = Word(code, kFieldStub);
    if (cpar != h.cs || stubAt != move + cpar || h.ss != stubAt) return Refuse("expander fields inconsistent");

    // The memory DOS gives the program at its least, from the load segment.
    const std::uint32_t loadPar = Paragraphs(load.size());
    const std::uint32_t total = loadPar + h.minAlloc;
    const std::size_t work = stubSize + WorkBytes(*codec);
    if (total < stubAt + (h.sp + 15u) / 16 || h.sp < Paragraphs(work) * 16)
        return Refuse("memory too small for the expander");
    std::vector<std::uint8_t> mem(total * 16u, 0);
    std::copy(load.begin(), load.end(), mem.begin());
    // The expander's own copy goes above the data; then the data moves up.
    std::memmove(&mem[move * 16u], &mem[0], cpar * 16u);
    std::size_t consumed = 0;
    const std::size_t in = move * 16u;
    // The output may grow up to the expander's copy, never into it.
    const auto produced = ExpandInPlace(mem, in, stubAt * 16u, *codec, &consumed);
    if (!produced) return Refuse("compressed stream damaged");

    Program p;
    p.image.assign(mem.begin(), mem.begin() + static_cast<std::ptrdiff_t>(*produced));
    const std::size_t imageBytes = Word(code, kFieldImage) * 16u;
    std::size_t at = imageBytes;
    const std::size_t end = *produced;
    if (relocs) {
        if (imageBytes > end) return Refuse("relocation list missing");
        p.image.resize(imageBytes);
    }
    std::uint32_t seg = 0, di = 15;
    auto byte = [&](std::uint32_t& v) {
        if (at >= end) return false;
        v = mem[at++];
        return true;
    };
    while (relocs) {
        std::uint32_t b = 0, lo = 0, hi = 0;
        if (!byte(b)) return Refuse("relocation list damaged");
        if (b == 0) {
            if (!byte(lo) || !byte(hi)) return Refuse("relocation list damaged");
            if (lo == 0 && hi == 0) break;
            if (!byte(b)) return Refuse("relocation list damaged");
            seg += lo | (hi << 8);
            di = b;
        } else {
            di += b;
        }
        const std::int64_t pointer = static_cast<std::int64_t>(seg) * 16 + di - 16;
        if (di > 0xFFFE || pointer < 0 || pointer + 2 > static_cast<std::int64_t>(p.image.size()))
            return Refuse("relocation outside the image");
        p.relocations.push_back(static_cast<std::uint32_t>(pointer));
    }
    p.ss = Word(code, kFieldSs);
    p.sp = Word(code, kFieldSp);
    p.cs = Word(code, kFieldCs);
    p.ip = Word(code, kFieldIp);
    p.minParagraphs = total;
    p.maxParagraphs = h.maxAlloc == 0xFFFF ? 0xFFFFu : loadPar + h.maxAlloc;
    // The restore data: in the gap after the compressed stream, then after the expander.
    if (consumed > stubAtFile) return Refuse("compressed stream damaged");
    std::vector<std::uint8_t> restore(file.begin() + kRestoreInHeaderAt, file.begin() + kPackedHeaderSize);
    restore.insert(restore.end(), load.begin() + static_cast<std::ptrdiff_t>(consumed),
                   load.begin() + static_cast<std::ptrdiff_t>(stubAtFile));
    restore.insert(restore.end(), load.begin() + static_cast<std::ptrdiff_t>(stubAtFile + stubSize), load.end());
    if (!ApplyRestoreData(restore, p)) return Refuse("original header damaged");
    // The image ends where the original file says; only zeros may follow it.
    std::string headerWhy;
    const auto original = ReadHeader(p.header, headerWhy);
    const std::size_t imageLength =
        p.exepack ? ExepackImageSize(*p.exepack) : original->ImageEnd() - original->HeaderBytes();
    if (imageLength > p.image.size() || std::any_of(p.image.begin() + static_cast<std::ptrdiff_t>(imageLength),
                                                    p.image.end(), [](std::uint8_t b) { return b != 0; }))
        return Refuse("image length differs from the original header");
    p.image.resize(imageLength);
    p.overlay.assign(file.begin() + h.ImageEnd(), file.end());
    return ReadResult{std::move(p), {}};
}

// Returns the first difference in words, or an empty string when there is none. The sizes are
// compared first because mismatch steps through both images by the original's length.
std::string Compare(const Program& original, const Program& packed) {
    if (packed.image.size() != original.image.size()) return "image sizes differ";
    const auto diff = std::mismatch(original.image.begin(), original.image.end(), packed.image.begin());
    if (diff.first != original.image.end())
        return "images differ at byte " + std::to_string(diff.first - original.image.begin());
    if (packed.relocations != original.relocations) return "relocations differ";
    if (packed.ss != original.ss || packed.sp != original.sp) return "stack pointers differ";
    if (packed.cs != original.cs || packed.ip != original.ip) return "entry points differ";
    if (packed.minParagraphs < original.minParagraphs) return "packed program asks for less memory";
    // The original's sum of image and allocation may exceed FFFFh, so it is capped before
    // comparing.
    if (packed.maxParagraphs < std::min<std::uint32_t>(original.maxParagraphs, 0xFFFF))
        return "packed program asks for less memory at most";
    if (FileOf(packed) != FileOf(original)) return "the original file cannot be rebuilt";
    return {};
}

}  // namespace zarpack
