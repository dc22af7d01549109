// zarsetup.cnf and the compressor-path prompt, on a temporary folder mapped as drive C
// and used as the start folder.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "control/config.h"
#include "platform/dos/dos_setup.h"
#include "test_support.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

using platform::VirtualHost;

// Ends in a blank, which Row() cuts off. A prompt with nothing typed is therefore compared without
// its last character, and one with an answer is compared whole.
const std::string kPrompt = "Enter path for lzexe.exe (eg: c:\\pack\\lzexe.exe): ";
const std::string kMissing = "Config file is missing: zarsetup.cnf";

// Shares one drive C whose root is also the start folder, so the zarsetup.cnf written there is the
// one LoadConfiguration reads. The compressor it can name is pack/lzexe.exe.
class ConfigTest : public TempDriveTest {
protected:
    ConfigTest() {
        fs::create_directories(root / "pack");
        std::ofstream(root / "pack" / "lzexe.exe", std::ios::binary) << "MZ";
        MapDriveTo('C');
        StartIn();
    }

    // Binary mode keeps CR, LF and Ctrl-Z as the case spells them. The stream is a temporary,
    // closed at the end of the statement, so the file is complete before a load starts.
    void PutConfig(const std::string& content) { std::ofstream(root / "zarsetup.cnf", std::ios::binary) << content; }
    std::string GetConfig() { return ReadWhole(root / "zarsetup.cnf"); }

    // A console row without its trailing blanks.
    static std::string Row(int row) {
        std::string text = VirtualHost::RowText(row);
        // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // text is erased and the row reads as "".
        return text.erase(text.find_last_not_of(' ') + 1);
    }
};

// Each case writes a file, loads it and checks the three settings. Lines starting with '#', '-' or
// a blank are skipped wherever they stand; the first three others are path, delay and mode, and an
// empty line counts as one of them.
TEST_F(ConfigTest, FileContentsGiveTheThreeSettings) {
    const std::string good = "c:\\pack\\lzexe.exe";
    const std::string hostPath = (root / "pack" / "lzexe.exe").string();
    // 3 + 297 = 300 characters, so the 255 kept drop the last 45.
    const std::string longPath = "C:\\" + std::string(297, 'A');
    // Paths the user names may be host paths, longer than DOS's 79 characters; they must
    // name a regular file (opening a FIFO would wait for a writer for ever).
    const fs::path longFolder = root / std::string(90, 'p');
    fs::create_directories(longFolder);
    std::ofstream(longFolder / "lzexe", std::ios::binary) << "MZ";
    const std::string longHostPath = (longFolder / "lzexe").string();
    // Guards the case itself: the path must be well past 79 characters, or it would not test a
    // long one.
    ASSERT_GT(longHostPath.size(), 100u);
    ASSERT_EQ(::mkfifo((root / "pack" / "fifo").c_str(), 0644), 0);
    const std::string fifo = (root / "pack" / "fifo").string();
    struct Case {
        const char* what;
        std::string content;
        std::string path, delay, mode;
        bool prompts;  // the path read does not open
    };
    // A mode of "slow" is expected back as "slow " with a fifth character, while "SLOW" stays at
    // four. A delay of "YESSIR" is cut to "YES", and "NO " keeps its blank.
    const Case cases[] = {
        {"comment, then three settings", "#Zarnith\r\n" + good + "\r\nASK\r\nquick\r\n", good, "ASK", "quick", false},
        {"every comment kind anywhere", "-top\r\n" + good + "\r\n  indented\r\n#x\r\nYES\r\n-\r\n slow\r\nslow\r\n",
         good, "YES", "slow ", false},
        {"an empty line is an empty setting", good + "\r\n\r\nquick\r\n", good, "", "quick", false},
        {"an empty first line leaves no path", "\r\nYES\r\nquick\r\n", "", "YES", "quick", true},
        {"a 300-character path keeps 255", longPath + "\r\nNO\r\nslow \r\n", longPath.substr(0, 255), "NO", "slow ",
         true},
        {"NO with its blank, SLOW stays", good + "\r\nNO \r\nSLOW\r\n", good, "NO ", "SLOW", false},
        {"delay and mode cut to 3 and 5", good + "\r\nYESSIR\r\nquicker\r\n", good, "YES", "quick", false},
        {"slow at the end of the file", good + "\r\nASK\r\nslow", good, "ASK", "slow ", false},
        {"CR line ends", good + "\rASK\rquick\r", good, "ASK", "quick", false},
        {"LF-only line ends", good + "\nASK\nquick\n", good, "ASK", "quick", false},
        {"text after the third setting", good + "\r\nASK\r\nquick\r\nYES\r\nslow\r\n#\r\n", good, "ASK", "quick",
         false},
        {"Ctrl-Z ends the text", good + "\r\nYES\x1a\r\nquick\r\n", good, "YES", "", false},
        {"missing lines are empty", good + "\r\n", good, "", "", false},
        {"empty file", "", "", "", "", true},
        {"a host path", hostPath + "\r\nASK\r\nquick\r\n", hostPath, "ASK", "quick", false},
        {"a host path past 79 characters", longHostPath + "\r\nASK\r\n", longHostPath, "ASK", "", false},
        {"a FIFO", fifo + "\r\nASK\r\n", fifo, "ASK", "", true},
        {"a FIFO by its DOS name", "C:\\PACK\\FIFO\r\nASK\r\n", "C:\\PACK\\FIFO", "ASK", "", true},
        {"a device", "/dev/null\r\nASK\r\n", "/dev/null", "ASK", "", true},
        {"a folder", root.string() + "\r\nASK\r\n", root.string(), "ASK", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case left in State, so a setting that is not read cannot pass on an
        // old value.
        ResetProgram();
        PutConfig(c.content);

        if (c.prompts) {
            // Nothing is typed: the wait for the path ends the run with the values read.
            EXPECT_THROW(LoadConfiguration(), platform::ScriptExhausted);
            EXPECT_EQ(Row(1), kPrompt.substr(0, kPrompt.size() - 1));
        } else {
            LoadConfiguration();
            EXPECT_EQ(Row(1), "");
            // The file opened to try the path must be closed again once the path is accepted.
            EXPECT_EQ(State.CompressorProbe.mode, FileVar::Mode::Closed);
        }
        EXPECT_EQ(State.CompressorPath.str(), c.path);
        EXPECT_EQ(State.DelaySetting.str(), c.delay);
        EXPECT_EQ(State.ModeSetting.str(), c.mode);
        EXPECT_EQ(State.ConfigFile.mode, FileVar::Mode::Closed);
        // Loading only reads: the file keeps its bytes, even when the path in it was refused.
        EXPECT_EQ(GetConfig(), c.content);
    }
}

// Loads twice without a file. With no key scripted the run stops at the message, before any
// prompt; with one key it goes on to the prompt and stops there.
TEST_F(ConfigTest, MissingFileWaitsForAKeyBeforeThePrompt) {
    EXPECT_THROW(LoadConfiguration(), platform::ScriptExhausted);
    EXPECT_EQ(Row(1), kMissing);
    EXPECT_EQ(Row(2), "");

    ResetProgram();
    host.Keys("x");
    EXPECT_THROW(LoadConfiguration(), platform::ScriptExhausted);
    EXPECT_EQ(Row(1), kMissing);
    EXPECT_EQ(Row(2), kPrompt.substr(0, kPrompt.size() - 1));
    // With no file the path is empty, while delay and mode have defaults of their own, "ASK" and
    // "slow ".
    EXPECT_EQ(State.CompressorPath.str(), "");
    EXPECT_EQ(State.DelaySetting.str(), "ASK");
    EXPECT_EQ(State.ModeSetting.str(), "slow ");
}

TEST_F(ConfigTest, PromptRepeatsUntilThePathOpens) {
    // The path names no file, so the prompt must come, but delay and mode are good and have to
    // survive it.
    PutConfig("c:\\pack\\nothere.exe\r\nYES\r\nquick\r\n");
    host.Keys("C:\\PACK\r");  // a folder does not open as a file
    host.Keys("\r");          // an empty line is refused
    // The two backspaces take back "zz", which leaves c:\pack\lzexe.exe as the line entered.
    host.Keys("c:\\zz\x08\x08pack\\lzexe.exe\r");

    LoadConfiguration();

    // Each try has its own row: the refused folder, the empty answer and the path that opens. An
    // empty row 4 shows that the asking stopped there.
    EXPECT_EQ(Row(1), kPrompt + "C:\\PACK");
    EXPECT_EQ(Row(2), kPrompt.substr(0, kPrompt.size() - 1));
    EXPECT_EQ(Row(3), kPrompt + "c:\\pack\\lzexe.exe");
    EXPECT_EQ(Row(4), "");
    // The typed path replaces the one from the file, in the case it was typed.
    EXPECT_EQ(State.CompressorPath.str(), "c:\\pack\\lzexe.exe");
    EXPECT_EQ(State.DelaySetting.str(), "YES");
    EXPECT_EQ(State.ModeSetting.str(), "quick");
    EXPECT_EQ(State.CompressorProbe.mode, FileVar::Mode::Closed);
}

}  // namespace
