// DOSBox's version, asked at the first DOS run: one too old for the launcher, or a binary
// that gives none, gets one line naming what is needed and ZARNITH_DOSBOX, and is never
// started for the program.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_setup.h"
#include "test_folder.h"
#include "test_support.h"

namespace fs = std::filesystem;
using platform::VirtualHost;

namespace {

class DosBoxVersionTest : public SystemTest {
protected:
    DosBoxVersionTest() : root(FreshTestFolder("dosbox-version")), tmp("TMPDIR", (root / "tmp").string()) {
        fs::create_directories(root / "c");
        fs::create_directories(root / "tmp");
        fs::copy_file(fs::path(DOS_FIXTURES) / "ECHOTAIL.COM", root / "c" / "ECHOTAIL.COM");
        platform::MapDrive('C', (root / "c").string());
        platform::SetStartFolder((root / "c").string());
    }
    ~DosBoxVersionTest() override { RemoveTestFolder(root); }

    // A stand-in DOSBox that prints `says` for --version and notes any other start.
    fs::path FakeDosBox(const std::string& name, const std::string& says) {
        const fs::path path = root / name;
        std::ofstream(path) << "#!/bin/sh\n"
                            << "if [ \"$1\" = --version ]; then printf '%s\\n' '" << says << "'; exit 0; fi\n"
                            << "echo started >> '" << (root / "started").string() << "'\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    static std::string Row(int row) {
        std::string text = VirtualHost::RowText(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    fs::path root;
    ScopedEnv tmp;
};

TEST_F(DosBoxVersionTest, ADosBoxTooOldOrWithoutAVersionGetsOneLine) {
    struct Case {
        const char* name;
        std::string says;  // for --version
        std::string line;  // what the run writes
    };
    const Case cases[] = {
        {"old", "DOSBox version 0.73, copyright 2002-2009 DOSBox Team.",
         "DOSBox 0.74 or later needed, found 0.73: ZARNITH_DOSBOX names another."},
        {"silent", "", "DOSBox 0.74 or later needed, found no version: ZARNITH_DOSBOX names another."},
        {"other", "some other program, version two", "DOSBox 0.74 or later needed, found no version: ZARNITH_DOSBOX names another."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv dosbox("ZARNITH_DOSBOX", FakeDosBox(c.name, c.says).string());
        for (int run = 0; run < 2; ++run) {  // asked once, told every run
            ClrScr();
            GotoXY(1, 3);
            Exec("C:\\ECHOTAIL.COM", "");
            EXPECT_EQ(DosError, 11);
            EXPECT_EQ(Row(3), c.line);
            EXPECT_EQ(WhereY(), 4);
        }
    }
    EXPECT_FALSE(fs::exists(root / "started"));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

}  // namespace
