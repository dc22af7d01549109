// zarpack: packs a DOS MZ program so that it expands itself when run.
//
//   zarpack PATH                  PATH is a DOS path read through the drive table
//                                 (ZARNITH_DRIVE_A..Z) or a host path beginning with "/".
//                                 The packed program goes into the current directory
//                                 under the program's DOS name; the original becomes
//                                 NAME.old beside itself.
//   zarpack --best PATH           the same with the range-coded stream when it is smaller
//                                 (smaller files, slower to start).
//   zarpack -d PATH               the original program back from a packed one, byte for
//                                 byte: into the current directory under its DOS name,
//                                 the packed file becoming NAME.old beside itself.
//   zarpack --test PACKED ORIG    expands PACKED in the host and compares it with ORIG.
#include <cstdio>
#include <string>

#include "platform/drivemap/drive_map.h"
#include "tools/zarpack/files.h"

namespace {

void Say(const std::string& line) { std::printf("zarpack: %s\r\n", line.c_str()); }

std::string ArgumentText(int argc, char** argv, int first) {
    std::string text;
    for (int i = first; i < argc; ++i) {
        if (i > first) text += ' ';
        text += argv[i];
    }
    const auto a = text.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

struct Found {
    std::string hostPath;
    std::string dosName;
    std::string why;
};

Found Locate(const drivemap::DriveMap& map, const std::string& text) {
    // The argument comes from the command line: a host path or a DOS path.
    const drivemap::Resolution r = drivemap::ResolveNamedByUser(map, text);
    if (r.failure != drivemap::Failure::None || !r.exists) return {{}, {}, "cannot find " + text};
    if (r.directory) return {{}, {}, text + " is a directory"};
    const std::string name = std::filesystem::path(r.hostPath).filename().string();
    if (!drivemap::IsDosName(name)) return {{}, {}, name + " is not a DOS file name"};
    return {r.hostPath, drivemap::ToUpper(name), {}};
}

}  // namespace

int main(int argc, char** argv) {
    const drivemap::DriveMap map = drivemap::FromEnvironment();
    if (argc == 4 && std::string(argv[1]) == "--test") {
        const Found packed = Locate(map, argv[2]), original = Locate(map, argv[3]);
        if (!packed.why.empty() || !original.why.empty()) {
            Say(packed.why.empty() ? original.why : packed.why);
            return 2;
        }
        const zarpack::Outcome o = zarpack::TestFiles(packed.hostPath, original.hostPath);
        Say(o.line);
        return o.status;
    }
    const std::string flag = argc > 1 ? argv[1] : "";
    const bool best = flag == "--best", unpack = flag == "-d";
    const std::string text = ArgumentText(argc, argv, best || unpack ? 2 : 1);
    if (text.empty() || text.rfind("-", 0) == 0) {
        Say("usage: zarpack [--best] PATH | zarpack -d PATH | zarpack --test PACKED ORIGINAL");
        return 2;
    }
    const Found f = Locate(map, text);
    if (!f.why.empty()) {
        Say(text + (unpack ? " not unpacked: " : " not packed: ") + f.why);
        return 1;
    }
    const zarpack::Outcome o =
        unpack ? zarpack::UnpackFile(f.hostPath, f.dosName, ".")
               : zarpack::PackFile(f.hostPath, f.dosName, ".",
                                   best ? zarpack::PackOptions{zarpack::Codec::Best, true} : zarpack::PackOptions{});
    Say(o.line);
    return o.status;
}
