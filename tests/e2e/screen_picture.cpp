/*
 * Turns the cells of a running program's screen into a text-mode dump and hands that to the
 * external ansilove program for a PNG. For a failed test, a file name is built from the test's
 * name, the cells are read and written out, and a child process renders them. When rendering
 * fails, the dump remains as the result.
 */
#include "screen_picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "platform/console/cp437.h"

extern char** environ;

namespace e2e {

namespace {

// Runs ansilove on a .BIN file; true when it made the PNG. Its own report is dropped.
bool Render(const std::string& bin, const std::string& png) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"ansilove", "-c", "80", "-o", png, bin};
    // The pointers lead into the strings of args, which must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "ansilove", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; any other error counts as no
    // picture.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(png);
}

}  // namespace

std::string ScreenBin(PtyProgram& app) {
    std::string bin;
    bin.reserve(kBinColumns * kBinRows * 2);
    for (int row = 1; row <= kBinRows; ++row) {
        for (int column = 1; column <= kBinColumns; ++column) {
            const ScreenCell cell = app.CellAt(column, row);
            const std::string glyph = cp437::FromUtf8(cell.glyph);
            int fg = cell.fg, bg = cell.bg;
            if (cell.reverse) std::swap(fg, bg);
            // Bold comes after the swap, so it brightens the colour actually drawn: 7 on 1,
            // reversed and bold, becomes 9 on 7, stored as 0x79.
            if (cell.bold && fg < 8) fg += 8;
            // A glyph without a conversion becomes a space, keeping every cell at two bytes.
            bin += glyph.empty() ? ' ' : glyph[0];
            bin += static_cast<char>(((bg & 7) << 4) | (fg & 15));
        }
    }
    return bin;
}

std::string SaveScreenPicture(PtyProgram& app, const std::string& stem) {
    const std::string bin = stem + ".bin", png = stem + ".png";
    {
        // The block closes the stream, so the bytes are in the file before ansilove reads it.
        std::ofstream out(bin, std::ios::binary | std::ios::trunc);
        out << ScreenBin(app);
        if (!out) return {};
    }
    return Render(bin, png) ? png : bin;
}

void LeavePictureIfFailing(PtyProgram& app) {
    if (!::testing::Test::HasFailure()) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return;
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        // A slash, as in parameterised test names, would otherwise name a subfolder.
        if (c == '/') c = '_';
    }
    // A test that ran several programs leaves one picture of each: .2, .3 ... after the first.
    static std::map<std::string, int> taken;
    const int n = ++taken[name];
    if (n > 1) name += "." + std::to_string(n);
    const char* folder = std::getenv("ZARNITH_E2E_PICTURES");
    // A non-empty environment variable wins over the folder compiled in under the same name.
    const std::filesystem::path dir = folder != nullptr && *folder != '\0' ? folder : ZARNITH_E2E_PICTURES;
    std::error_code ec;
    // The error code keeps a failure from throwing; the save then finds no folder and nothing is
    // reported.
    std::filesystem::create_directories(dir, ec);
    const std::string saved = SaveScreenPicture(app, (dir / name).string());
    if (!saved.empty()) std::fprintf(stderr, "Last screen of the failed test: %s\n", saved.c_str());
}

}  // namespace e2e
