// Pictures of the screen: the .BIN cells match what the terminal shows, ansilove renders
// them, and a failed test leaves one of its last screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pty_harness.h"
#include "screen_picture.h"
#include "start_folder.h"
#include "test_folder.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

// Width and height from a PNG's header chunk; 0, 0 when the file is no PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const fs::path& file) {
    const std::string png = ReadWhole(file);
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// The options screen, drawn and still.
bool WaitForOptionsScreen(e2e::PtyProgram& app) {
    return app.WaitForText(54, 23, "START WORKING") && app.WaitForQuiet();
}

class ScreenPictureE2e : public ::testing::Test {
protected:
    ScreenPictureE2e() : dir(FreshTestFolder("e2e-picture")) {
        e2e::SetUpStartFolder(dir, e2e::Compressor::Placeholder, {.delay = "ASK", .mode = "slow"});
    }
    ~ScreenPictureE2e() override { RemoveTestFolder(dir); }
    fs::path dir;
};

TEST_F(ScreenPictureE2e, TheOptionsScreenAsCellsAndAsAVgaPicture) {
    e2e::PtyProgram app({.cwd = dir.string()});
    ASSERT_TRUE(WaitForOptionsScreen(app));
    const std::string saved = e2e::SaveScreenPicture(app, (dir / "options").string());
    ASSERT_EQ(saved, (dir / "options.png").string());

    const std::string bin = ReadWhole(dir / "options.bin");
    ASSERT_EQ(bin.size(), 4000u);
    struct Expect {
        int column, row;
        std::uint8_t ch, attr;
    };
    const Expect cells[] = {
        {2, 1, 0xC9, 0x3E},   // ╔, yellow on cyan
        {4, 6, '-', 0x1F},    // the tag line, white on blue
        {12, 9, 0xB3, 0x2F},  // │ of the drive field, white on green
        {17, 9, 0x1F, 0x70},  // ▼, a glyph of the control range, black on grey
        {14, 11, 'A', 0x2F},  // the delay
        {4, 24, 0xC0, 0x3F},  // └ of the options box
    };
    for (const Expect& e : cells) {
        SCOPED_TRACE(testing::Message() << "column " << e.column << ", row " << e.row);
        const std::size_t at = static_cast<std::size_t>((e.row - 1) * 80 + (e.column - 1)) * 2;
        EXPECT_EQ(static_cast<std::uint8_t>(bin[at]), e.ch);
        EXPECT_EQ(static_cast<std::uint8_t>(bin[at + 1]), e.attr);
    }
    // The VGA font is 8x16: 640x400 for 80x25 cells.
    EXPECT_EQ(PngSize(dir / "options.png"), std::make_pair(640u, 400u));
}

// Run only in the child process of the test below, which names the folder to work in.
class FailsOnPurpose : public ::testing::Test {
    void TestBody() override {
        e2e::PtyProgram app({.cwd = std::getenv("ZARNITH_E2E_FAIL_ON_PURPOSE")});
        if (WaitForOptionsScreen(app)) ADD_FAILURE() << "on purpose, with the options screen shown";
    }
};
const bool kFailsOnPurposeRegistered = [] {
    if (std::getenv("ZARNITH_E2E_FAIL_ON_PURPOSE") == nullptr) return false;
    ::testing::RegisterTest("ScreenPictureOnPurpose", "Fails", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new FailsOnPurpose; });
    return true;
}();

TEST_F(ScreenPictureE2e, AFailedTestLeavesItsLastScreenBesideTheLog) {
    const fs::path pictures = dir / "log";
    setenv("ZARNITH_E2E_FAIL_ON_PURPOSE", dir.c_str(), 1);
    setenv("ZARNITH_E2E_PICTURES", pictures.c_str(), 1);
    const e2e::PlainRun run =
        e2e::RunWithoutTerminal(fs::read_symlink("/proc/self/exe").string(),
                                {"--gtest_filter=ScreenPictureOnPurpose.Fails"}, {}, std::chrono::seconds(30));
    unsetenv("ZARNITH_E2E_FAIL_ON_PURPOSE");
    unsetenv("ZARNITH_E2E_PICTURES");

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("on purpose"), std::string::npos) << run.out;
    const fs::path png = pictures / "ScreenPictureOnPurpose.Fails.png";
    EXPECT_NE(run.err.find("Last screen of the failed test: " + png.string()), std::string::npos) << run.err;
    const std::string bin = ReadWhole(pictures / "ScreenPictureOnPurpose.Fails.bin");
    ASSERT_EQ(bin.size(), 4000u);
    std::string startButton;
    for (int column = 54; column < 54 + 13; ++column)
        startButton += bin[static_cast<std::size_t>((22 * 80 + column - 1) * 2)];
    EXPECT_EQ(startButton, "START WORKING");
    EXPECT_EQ(PngSize(png), std::make_pair(640u, 400u));
}

}  // namespace
