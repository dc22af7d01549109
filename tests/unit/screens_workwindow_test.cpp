/*
 * Exercises RunWorkwindowPrompt, which shows a program's path and then, per call, asks one
 * question, runs a countdown or finds nothing to do. A fixture puts the shared State and the
 * console into a known start; its Prompt types the keys, makes one call and checks that no key and
 * no pending flag is left over. The tests then read back screen cells, State flags and recorded
 * delays. State outlives a call, so a test that repeats a question must first clear that
 * question's Asked flag. A derived fixture adds a temporary drive C for the answers that erase a
 * file or run a program.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console/keyboard.h"
#include "platform/dos/dos_setup.h"
#include "screens/screens.h"
#include "screens_cells.h"
#include "test_support.h"
#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

using platform::VirtualHost;
using screens_test::Blanks;
using screens_test::ExpectRuns;

const std::string kDown = "P";  // 80, as the second code of Down gives it
const std::string kUp = "H";    // 72

// Starts from a program for which no question applies: the six marks are blank and the delay is
// off. A test switches on just the marks it needs, so a question that shows up without its mark is
// noticed.
class WorkwindowTest : public TempDriveTest {
protected:
    WorkwindowTest() {
        // The cleared screen has attribute 0x17 throughout, so a cell still showing 0x17 after a
        // call is one the prompt did not touch.
        TextBackground(1);
        ClrScr();
        State.WorkwindowActive = 1;
        State.TargetExe = "C:\\GAMES\\RUN.EXE";
        State.ExeDir = "C:\\GAMES\\";
        State.ExeName = "RUN";
        // Settings are compared as fixed-width text: three characters for the delay ("NO ", "ASK",
        // " 1 ") and five for the mode ("quick", "slow "). The padding blanks belong to the value.
        State.DelaySetting = "NO ";
        State.ModeSetting = "quick";
        for (auto* mark : {&State.DeleteOldMark, &State.DeleteAskMark, &State.DeleteAutoMark, &State.ExecuteMark,
                           &State.ExecuteAskMark, &State.ExecuteAutoMark})
            *mark = " ";
    }
    // Selects the execute, delete and continue questions together. An X mark alone is not what the
    // tests use to get a question; the "*" in the matching ask mark goes with it.
    void AskAll() {
        State.ExecuteMark = "X";
        State.ExecuteAskMark = "*";
        State.DeleteOldMark = "X";
        State.DeleteAskMark = "*";
        State.DelaySetting = "ASK";
    }
    // One call with these keys typed; every key must have been taken.
    void Prompt(const std::string& keys) {
        // The keys are queued before the call because the prompt reads them while it runs and
        // returns only after an answer.
        host.Keys(keys);
        RunWorkwindowPrompt();
        EXPECT_TRUE(platform::Keyboard().Empty());
        EXPECT_EQ(State.ExecutePending + State.DeletePending + State.ContinuePending, 0);
    }
};

TEST_F(WorkwindowTest, PathWrapsInsideItsWindowAndNameIsWipedAgain) {
    // The path window is 24 cells wide, columns 50 to 73, so 33 characters split into 24 on row 11
    // and 9 on row 12. The second piece ends at column 58, which is why column 59 is checked for
    // the old blue.
    State.TargetExe = "C:\\STRATEGY\\OLDGAMES\\WARLORDS.EXE";  // 33 characters
    State.ExeName = "WARLORDS";
    Prompt("");
    ExpectRuns({
        {50, 11, "C:\\STRATEGY\\OLDGAMES\\WAR", 15, 3},
        {50, 12, "LORDS.EXE", 15, 3},
        {60, 14, Blanks(9), 3, 3},
    });
    EXPECT_EQ(VirtualHost::AttrAt(49, 11), 0x17);
    EXPECT_EQ(VirtualHost::AttrAt(74, 11), 0x17);
    EXPECT_EQ(VirtualHost::AttrAt(59, 12), 0x17);  // the line end leaves the rest of the row alone
    // The prompt narrows the console window while it writes, so the full screen window must be
    // back afterwards or later output would land inside the small one.
    EXPECT_EQ(platform::Console().WindowLeft(), 1);
    EXPECT_EQ(platform::Console().WindowBottom(), 25);
    // No question applies: nothing more to show for this program.
    EXPECT_EQ(State.WorkwindowActive, 0);
    // The indent is worked out from the name even when no question follows: eight letters give 2,
    // the same as column 52 in the next test.
    EXPECT_EQ(State.QuestionIndent, 2);
}

TEST_F(WorkwindowTest, QuestionIndentByNameLength) {
    // Indexed by name length. The steps are uneven (6, 5, 4, 4, 3, 3, 2, 2 for one to eight
    // letters) and an empty name gets no indent, so the table spells the columns out instead of
    // using a formula.
    const int column[] = {50, 56, 55, 54, 54, 53, 53, 52, 52};
    const std::string names = "ABCDEFGH";
    State.ExecuteMark = "X";
    State.ExecuteAskMark = "*";
    for (std::size_t n = 0; n <= 8; ++n) {
        SCOPED_TRACE(n);
        // A question already answered is not put again, so the flag is cleared for each name.
        State.ExecuteAsked = 0;
        State.ExeName = names.substr(0, n);
        // Down then Enter picks DON'T, so nothing is run here.
        Prompt(kDown + "\r");
        EXPECT_EQ(State.QuestionIndent, column[n] - 50);
        const std::string question = "Execute " + names.substr(0, n) + ".exe ?";
        // The three runs cover columns 48 to 75 without a gap. With eight letters the question
        // takes 22 cells from column 52, leaving 4 blanks before it and 2 after, so remains of a
        // longer earlier question would be caught.
        ExpectRuns({
            {48, 14, Blanks(column[n] - 48), 0, 3},
            {column[n], 14, question, 0, 3},
            {column[n] + static_cast<int>(question.size()), 14,
             Blanks(76 - column[n] - static_cast<int>(question.size())), 0, 3},
        });
    }
}

TEST_F(WorkwindowTest, QuestionsComeInOrderOnePerCall) {
    AskAll();
    struct Step {
        std::string keys, question;
        int questionColumn;
        std::string first, second;
        int labelColumn;
    };
    // The first two answers take the second label, so no file is erased and no program started;
    // the last takes CONTINUE, so StopRequested stays 0.
    const Step steps[] = {
        {kDown + "\r", "Execute RUN.exe ?", 54, " EXECUTE ", "  DON'T  ", 58},
        {kDown + "\r", "Delete RUN.old ?", 54, " DELETE ", "  KEEP  ", 58},
        {"\r", "  Do you wish to continue ? ", 48, " CONTINUE ", "   STOP   ", 57},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.question);
        Prompt(s.keys);
        EXPECT_EQ(State.WorkwindowActive, 1);
        EXPECT_EQ(
            VirtualHost::RowText(14, s.questionColumn, s.questionColumn + static_cast<int>(s.question.size()) - 1),
            s.question);
        // Only the keys that include Down are longer than one character, so the length tells which
        // label ends up highlighted, white on black, with the other in black on grey.
        const bool second = s.keys.size() > 1;
        ExpectRuns({
            {55, 15, Blanks(14), 0, 7},
            {55, 18, Blanks(14), 0, 7},
            {s.labelColumn, 16, s.first, second ? 0 : 15, second ? 7 : 0},
            {s.labelColumn, 17, s.second, second ? 15 : 0, second ? 0 : 7},
        });
    }
    // The sum is 3 only if each of the three questions was asked, as the flags count 1 apiece.
    EXPECT_EQ(State.ExecuteAsked + State.DeleteAsked + State.ContinueAsked, 3);
    EXPECT_EQ(State.StopRequested, 0);
    // WorkwindowActive stays 1 after the last answer; it takes one more call, which finds no
    // question left, to clear it.
    Prompt("");
    EXPECT_EQ(State.WorkwindowActive, 0);
}

TEST_F(WorkwindowTest, MenuKeys) {
    struct Case {
        std::string keys;
        Int16 choice;
        unsigned redraws;
    };
    // The first case must stay the one without redraws, because its output becomes the baseline
    // for the others. Lowercase h and p are among the ignored letters although uppercase H and P
    // move the highlight.
    const Case cases[] = {
        {"\r", 1, 0},
        {kUp + "\r", 1, 0},  // Up on the first label: nothing drawn
        {kDown + "\r", 2, 1},
        {std::string("\0P\r", 3), 2, 1},  // the Down key itself: 0 then 80
        {kDown + kDown + "\r", 2, 1},     // Down on the second label: nothing drawn
        {kDown + kUp + "\r", 1, 2},
        {std::string("\x1b"
                     "1hpxq\0",
                     7) +
             "\r",
         1, 0},  // ESC, digits, other letters ignored
    };
    std::uint64_t baseline = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        State.DelaySetting = "ASK";
        State.ContinueAsked = 0;
        State.WorkwindowActive = 1;
        const std::uint64_t before = platform::Console().Version();
        Prompt(c.keys);
        const std::uint64_t puts = platform::Console().Version() - before;
        if (baseline == 0) baseline = puts;
        EXPECT_EQ(State.MenuChoice, c.choice);
        // Version grows with each cell written, so subtracting the baseline leaves only the label
        // redraws. Down then Up gives two redraws of 20 cells, 40 in all.
        EXPECT_EQ(puts - baseline, 20u * c.redraws);  // both labels, 10 cells each
        EXPECT_EQ(State.StopRequested, c.choice == 2 ? 1 : 0);
        // The flag is reset by hand so that a STOP in one case cannot pass for a STOP in the next.
        State.StopRequested = 0;
    }
}

TEST_F(WorkwindowTest, StopKeepsWorkwindowActiveUntilNextCallFindsNothing) {
    State.DelaySetting = "ASK";
    Prompt(kDown + "\r");
    EXPECT_EQ(State.StopRequested, 1);
    EXPECT_EQ(State.WorkwindowActive, 1);
    Prompt("");
    EXPECT_EQ(State.WorkwindowActive, 0);
}

TEST_F(WorkwindowTest, CountdownStepsAndKeys) {
    struct Case {
        const char* name;
        const char* delaySetting;
        Int16 seconds;
        std::uint64_t keyAt;  // 0: no key
        char key;
        std::size_t delays;
        Flag stop;
    };
    // A step is two delays of 250 ms, the mark shown and then blank, so two seconds make 8 delays.
    // ESC at 100 ms still lets the first step finish, giving 2 delays; at 1800 ms it falls in the
    // last step, from 1500 to 2000 ms, and the count is 8 as without a key.
    const Case cases[] = {
        {"YES gives two seconds whatever was set", "YES", 5, 0, 0, 8, 0},
        {"digit delay, no key", " 1 ", 1, 0, 0, 4, 0},
        {"ESC in the first step", "ASK", 2, 100, 27, 2, 1},
        {"other key taken, count goes on", "ASK", 2, 100, 'x', 8, 0},
        {"ESC in the last step still stops", "ASK", 2, 1800, 27, 8, 1},
        {"other key in the last step neither stops nor lengthens", "ASK", 2, 1800, 'x', 8, 0},
    };
    // The question marks stay on during the countdowns, so the zero sum of Asked flags at the end
    // of each pass proves that counting comes before asking.
    AskAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearDelays();
        State.DelaySetting = c.delaySetting;
        State.DelaySeconds = c.seconds;
        State.StopRequested = 0;
        State.WorkwindowActive = 1;
        // The time is relative to the host's clock, which has moved on through the earlier cases.
        if (c.keyAt != 0) host.KeysAt(host.now() + c.keyAt, std::string(1, c.key));
        std::vector<std::string> blink;
        // Samples the blinking mark at column 71 during each delay. The hook refers to this pass's
        // vector, so it has to be set again before each Prompt.
        host.onDelay = [&](unsigned) { blink.push_back(VirtualHost::RowText(15, 71, 71)); };
        Prompt("");
        EXPECT_EQ(host.delays(), std::vector<unsigned>(c.delays, 250));
        EXPECT_EQ(State.StopRequested, c.stop);
        EXPECT_EQ(State.WorkwindowActive, 0);
        EXPECT_EQ(State.CountdownTicks, 0);
        if (c.keyAt != 0) {
            EXPECT_EQ(State.CountdownKey, c.key);
        }
        ASSERT_GE(blink.size(), 2u);
        EXPECT_EQ(blink[0], "!");
        EXPECT_EQ(blink[1], " ");
        // A countdown asks nothing.
        EXPECT_EQ(State.ExecuteAsked + State.DeleteAsked + State.ContinueAsked, 0);
    }
    // The last case set 2 itself: the count runs down in CountdownTicks and leaves the setting
    // alone.
    EXPECT_EQ(State.DelaySeconds, 2);
    // The last run ends at column 71, so the blinking mark is left visible when the count is over.
    ExpectRuns({
        {53, 15, "Press ", 0, 3},
        {59, 15, "ESC", 15, 3},
        {62, 15, " to Stop !", 0, 3},
    });
}

// The answers that touch files, on a drive C in a temporary folder.
class WorkwindowFilesTest : public WorkwindowTest {
protected:
    WorkwindowFilesTest() {
        // GAMES matches the ExeDir that the base constructor put into State, so once drive C is
        // mapped the prompt's DOS paths lead into the temporary folder.
        fs::create_directories(root / "GAMES");
        MapDriveTo('C');
        StartIn();
    }
};

TEST_F(WorkwindowFilesTest, DeleteErasesTheBackupUnlessItIsTheOnlyCopy) {
    State.DeleteOldMark = "X";
    State.DeleteAskMark = "*";
    struct Case {
        const char* name;
        Flag onlyCopy;
        std::string keys;
        bool kept;
    };
    // With BackupIsOnlyCopy set, even the answer DELETE leaves the file, since erasing it would
    // lose the program.
    const Case cases[] = {
        {"DELETE", 0, "\r", false},
        {"KEEP", 0, kDown + "\r", true},
        {"DELETE after a failed move", 1, "\r", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of the statement, so the backup is complete on
        // disk before the prompt runs.
        std::ofstream(root / "GAMES" / "RUN.old") << "backup";
        State.DeleteAsked = 0;
        State.BackupIsOnlyCopy = c.onlyCopy;
        Prompt(c.keys);
        EXPECT_EQ(fs::exists(root / "GAMES" / "RUN.old"), c.kept);
        EXPECT_EQ(IOResult(), 0);
    }
    // No backup there: nothing happens, nothing is left pending.
    fs::remove(root / "GAMES" / "RUN.old");
    State.DeleteAsked = 0;
    State.BackupIsOnlyCopy = 0;
    Prompt("\r");
    EXPECT_EQ(IOResult(), 0);
}

#ifdef FAKE_LZEXE
TEST_F(WorkwindowFilesTest, ExecuteRunsTheProgramThenBringsBackTheMainScreen) {
    fs::copy_file(FAKE_LZEXE, root / "GAMES" / "RUN.EXE");
    // The program is told through the environment where to write its log, which is how the test
    // learns that it really ran.
    const fs::path log = root / "run.log";
    ::setenv("FAKE_LZEXE_LOG", log.c_str(), 1);
    State.ExecuteMark = "X";
    State.ExecuteAskMark = "*";
    State.BannerRow = 1;
    // In slow mode the pause prompt takes a key after the program; quick mode has none.
    struct Case {
        const char* mode;
        std::string keys;
    };
    // The Enter picks EXECUTE in both modes; the k is for the pause, and Prompt would report it if
    // it were left unread.
    for (Case c : {Case{"quick", "\r"}, Case{"slow ", "\rk"}}) {
        SCOPED_TRACE(c.mode);
        // The log is removed first, so what is read afterwards comes from this pass.
        fs::remove(log);
        State.ModeSetting = c.mode;
        State.ExecuteAsked = 0;
        host.ClearDelays();
        Prompt(c.keys);
        const std::string ran = ReadWhole(log);
        EXPECT_NE(ran.find("RUN"), std::string::npos) << ran;
        // The blue screen and the banner are back, with the 200 ms wait before it.
        EXPECT_EQ(host.delays(), std::vector<unsigned>{200});
        // 0x3E is the banner's yellow on cyan in row 1, where BannerRow put it; 0x11, blue on
        // blue, is the empty screen below.
        EXPECT_EQ(VirtualHost::AttrAt(1, 1), 0x3E);
        EXPECT_EQ(VirtualHost::AttrAt(1, 25), 0x11);
        EXPECT_EQ(State.WorkwindowActive, 1);
    }
    ::unsetenv("FAKE_LZEXE_LOG");
}
#endif

}  // namespace
