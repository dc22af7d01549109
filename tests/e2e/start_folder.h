// A folder to start Zarnith in, as a user sets one up: a compressor in it as LZEXE.EXE
// and zarsetup.cnf naming it (c:\lzexe.exe, the folder being drive C), with a delay and a
// mode.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {

enum class Compressor {
    Placeholder,  // a file that only has to be there: the test never starts a batch
    StandIn,      // the stand-in compressor (tests/fixtures/fake_lzexe), a host program
    Dos,          // the fixtures' DOS compressor (DOSLZ.EXE), run in DOSBox
};

struct Settings {
    std::string delay = "NO ";  // "YES", "NO " or "ASK"
    std::string mode = "quick";
    std::string compressor = "c:\\lzexe.exe";  // the first line: the compressor's path
};

// zarsetup.cnf in the folder, with DOS line ends.
inline void WriteSettings(const std::filesystem::path& folder, const Settings& settings = {}) {
    std::ofstream(folder / "zarsetup.cnf", std::ios::binary) << settings.compressor << "\r\n"
                                                             << settings.delay << "\r\n"
                                                             << settings.mode << "\r\n";
}

// The compressor as LZEXE.EXE in the folder, and zarsetup.cnf.
inline void SetUpStartFolder(const std::filesystem::path& folder, Compressor compressor,
                             const Settings& settings = {}) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const fs::path program = folder / "LZEXE.EXE";
    switch (compressor) {
        case Compressor::Placeholder: std::ofstream(program) << "compressor"; break;
        case Compressor::StandIn: fs::copy_file(FAKE_LZEXE, program); break;
        case Compressor::Dos: fs::copy_file(fs::path(DOS_FIXTURES) / "DOSLZ.EXE", program); break;
    }
    WriteSettings(folder, settings);
}

}  // namespace e2e
