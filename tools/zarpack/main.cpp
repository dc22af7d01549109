// zarpack: packs DOS MZ programs so that they expand themselves when run.
//
//   zarpack [--best] PROGRAM...   each PROGRAM is a DOS path read through the drive table
//                                 (ZARNITH_DRIVE_A..Z) or a host path beginning with "/".
//                                 The packed program goes into the current directory
//                                 under the program's DOS name; the original becomes
//                                 NAME.old beside itself.
//   zarpack -d PACKED...          the original program back from a packed one, byte for
//                                 byte, with the same file contract.
//   zarpack --test PACKED ORIG    expands PACKED in the host and compares it with ORIG.
//
// One report line per program, on standard output when it was done and on standard
// error, as every error is, when not; each starts with "zarpack: " and ends in CR LF, as
// the DOS screen the compressor's report is shown on wants it.
#include <getopt.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivemap/drive_map.h"
#include "tools/zarpack/files.h"

namespace {

constexpr char kUsage[] =
    "Usage: zarpack [--best] PROGRAM...\n"
    "  or:  zarpack -d PACKED...\n"
    "  or:  zarpack --test PACKED ORIGINAL\n"
    "Pack DOS MZ programs so that they expand themselves in memory when DOS starts them.\n"
    "\n"
    "A PROGRAM is a DOS path (C:\\GAMES\\GAME.EXE) on a drive of ZARNITH_DRIVE_A ...\n"
    "ZARNITH_DRIVE_Z (without ZARNITH_DRIVE_C, drive C is the current folder), or a host\n"
    "path beginning with '/'. The packed program is written into the current folder under\n"
    "the program's DOS name and the original is renamed beside itself to NAME.old; no file\n"
    "is ever replaced. Each program gets one line of report.\n"
    "\n"
    "      --best         smaller files that take longer to start\n"
    "  -d, --decompress   the original program back from a packed one, byte for byte,\n"
    "                     into the current folder; the packed file becomes NAME.old\n"
    "  -t, --test         expand PACKED in memory and compare it with ORIGINAL;\n"
    "                     changes no file\n"
    "  -h, --help         show this text and end\n"
    "  -V, --version      show the version and end\n"
    "\n"
    "Exit status: 0 when every program was packed (unpacked, or tested equal), 1 when any\n"
    "was not (its files are left as they were), 2 for wrong arguments.\n";

enum class Mode { Pack, Unpack, Test };

// One report line; the DOS screen it may be shown on wants CR LF.
void Report(std::FILE* stream, const std::string& line) {
    std::fprintf(stream, "zarpack: %s\r\n", line.c_str());
    std::fflush(stream);
}

int UsageError(const std::string& why) {
    std::fprintf(stderr, "zarpack: %s\nTry 'zarpack --help' for more information.\n", why.c_str());
    return 2;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether a DOS path climbs with ".." above the root of its drive: the drive table would
// only find no such folder, but the user should learn that the path leaves its drive.
bool LeavesItsDrive(const drivemap::DriveMap& map, std::string_view path) {
    if (path.empty() || path.front() == '/') return false;  // a host path
    const int current = drivemap::CurrentDrive(map);
    int drive = current;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = drivemap::ToUpper(path.substr(0, 1))[0];
        if (letter < 'A' || letter > 'Z') return false;
        drive = letter - 'A';
        path.remove_prefix(2);
    }
    long depth = 0;
    if ((path.empty() || !IsSeparator(path.front())) && drive == current) {
        // A relative path starts in the start folder, so many levels below the root.
        const std::string root = drive >= 0 ? map.folders[static_cast<std::size_t>(drive)] : map.startFolder;
        const std::string_view start = map.startFolder;
        const std::string_view below = start.substr(std::min(root.size(), start.size()));
        for (std::size_t k = 0; k < below.size(); ++k) depth += below[k] != '/' && (k == 0 || below[k - 1] == '/');
    }
    while (!path.empty()) {
        std::size_t cut = 0;
        while (cut < path.size() && !IsSeparator(path[cut])) ++cut;
        const std::string_view name = path.substr(0, cut);
        if (name == "..") {
            if (--depth < 0) return true;
        } else if (!name.empty() && name != ".") {
            ++depth;
        }
        path.remove_prefix(cut < path.size() ? cut + 1 : cut);
    }
    return false;
}

struct Found {
    std::string hostPath;
    std::string dosName;
    std::string why;
};

Found Locate(const drivemap::DriveMap& map, const std::string& text) {
    // The argument comes from the command line: a host path or a DOS path.
    const drivemap::Resolution r = drivemap::ResolveNamedByUser(map, text);
    if (r.failure == drivemap::Failure::NoDrive) return {{}, {}, text.substr(0, 2) + " names no drive"};
    if (r.failure != drivemap::Failure::None && LeavesItsDrive(map, text))
        return {{}, {}, text + " leaves its drive (\"..\" above the root)"};
    if (r.failure == drivemap::Failure::BadName) return {{}, {}, text + " is not a DOS path"};
    if (r.failure != drivemap::Failure::None || !r.exists) return {{}, {}, "cannot find " + text};
    if (r.directory) return {{}, {}, text + " is a directory"};
    const std::string name = std::filesystem::path(r.hostPath).filename().string();
    if (!drivemap::IsDosName(name)) return {{}, {}, name + " is not a DOS file name"};
    return {r.hostPath, drivemap::ToUpper(name), {}};
}

// Packs or unpacks one program; its report line goes out at once.
int PackOne(const drivemap::DriveMap& map, Mode mode, bool best, const std::string& text) {
    const Found f = Locate(map, text);
    if (!f.why.empty()) {
        Report(stderr, text + (mode == Mode::Unpack ? " not unpacked: " : " not packed: ") + f.why);
        return 1;
    }
    const zarpack::Outcome o =
        mode == Mode::Unpack
            ? zarpack::UnpackFile(f.hostPath, f.dosName, ".")
            : zarpack::PackFile(f.hostPath, f.dosName, ".",
                                best ? zarpack::PackOptions{zarpack::Codec::Best, true} : zarpack::PackOptions{});
    Report(o.status == 0 ? stdout : stderr, o.line);
    return o.status;
}

int TestOne(const drivemap::DriveMap& map, const std::string& packedText, const std::string& originalText) {
    const Found packed = Locate(map, packedText), original = Locate(map, originalText);
    if (!packed.why.empty() || !original.why.empty()) {
        Report(stderr, packed.why.empty() ? original.why : packed.why);
        return 2;
    }
    const zarpack::Outcome o = zarpack::TestFiles(packed.hostPath, original.hostPath);
    Report(o.status == 0 ? stdout : stderr, o.line);
    return o.status;
}

}  // namespace

int main(int argc, char** argv) {
    static const option kLong[] = {
        {"best", no_argument, nullptr, 'b'},    {"decompress", no_argument, nullptr, 'd'},
        {"test", no_argument, nullptr, 't'},    {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages below carry the program's own name
    Mode mode = Mode::Pack;
    bool best = false;
    auto setMode = [&](Mode m) {
        if (mode != Mode::Pack && mode != m) return false;
        mode = m;
        return true;
    };
    for (;;) {
        const int previous = optind;
        const int c = getopt_long(argc, argv, ":dthV", kLong, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'b': best = true; break;
            case 'd':
            case 't':
                if (!setMode(c == 'd' ? Mode::Unpack : Mode::Test))
                    return UsageError("-d and --test exclude each other");
                break;
            case 'h': std::fputs(kUsage, stdout); return 0;
            case 'V': std::fputs("zarpack (zarnith) " ZARNITH_VERSION "\n", stdout); return 0;
            default: {
                // A long option is the word getopt stopped at; a short one may sit in a cluster.
                const std::string word = argv[optind > previous ? optind - 1 : previous];
                if (word.rfind("--", 0) == 0) {
                    const auto value = word.find('=');
                    return UsageError(value != std::string::npos ? "option " + word.substr(0, value) + " takes no value"
                                                                 : "unknown option " + word);
                }
                return UsageError(std::string("unknown option -") + static_cast<char>(optopt));
            }
        }
    }
    const std::vector<std::string> operands(argv + optind, argv + argc);
    if (best && mode != Mode::Pack) return UsageError("--best applies to packing only");
    for (const std::string& operand : operands)
        if (operand.empty()) return UsageError("an empty program name");

    const drivemap::DriveMap map = drivemap::FromEnvironment();
    if (mode == Mode::Test) {
        if (operands.size() != 2) return UsageError("--test takes two programs: PACKED ORIGINAL");
        return TestOne(map, operands[0], operands[1]);
    }
    if (operands.empty()) return UsageError(mode == Mode::Unpack ? "no packed program named" : "no program named");
    int status = 0;
    for (const std::string& operand : operands)
        if (PackOne(map, mode, best, operand) != 0) status = 1;
    return status;
}
