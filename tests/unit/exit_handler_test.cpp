// The exit handler on the virtual host: the cleared screen, the error box with its key
// wait, the mouse reset, the report line for after the terminal and the chain order.
#include <string>
#include <vector>

#include "errors/exit_handler.h"
#include "platform/console/keyboard.h"
#include "platform/console/mouse_driver.h"
#include "test_support.h"

namespace {

using platform::VirtualHost;

// The program body is handed to RunAsProgram as a plain function without arguments, so each test
// passes its error number through this global. 0 stands for a normal end by Halt(0).
int gErrorToRaise = 0;
std::vector<std::string> gChain;

// A program that paints something, shows the pointer and ends with gErrorToRaise.
void EndWithError() {
    // Installed inside the body, so an ExitProc the test set beforehand is already in place and
    // comes later in the chain.
    InstallExitHandler();
    TextBackground(1);
    TextColor(14);
    // Row 10 is also the top row of the error box, but column 1 lies left of it (the box starts at
    // column 18), so a cell left uncleared here shows even while the box is up.
    GotoXY(1, 10);
    Write("painted before the end");
    MouseShow();
    if (gErrorToRaise != 0) RunError(gErrorToRaise);
    Halt(0);
}

// The exit procedure that was there before ours: records what it finds.
void EarlierExitProc() {
    // EndWithError put the 'p' of its text in this cell, yellow on blue (0x1E). A blank in 0x07
    // therefore means the screen was cleared before this procedure ran.
    const bool cleared = VirtualHost::CharAt(1, 10) == ' ' && VirtualHost::AttrAt(1, 10) == 0x07;
    gChain.push_back(std::string("earlier, cleared ") + (cleared ? "yes" : "no") + ", code " +
                     std::to_string(ExitCode));
}

// Repeats a whole string because a box-drawing character takes several bytes in UTF-8, which the
// fill constructor of std::string cannot repeat.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class ExitHandlerTest : public SystemTest {
protected:
    // The globals outlive a fixture object, so what an earlier test left in them is dropped here.
    ExitHandlerTest() {
        gErrorToRaise = 0;
        gChain.clear();
    }

    // Every cell outside the box is a light grey blank on black.
    static void ExpectPlainOutside(int x1, int y1, int x2, int y2) {
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                // An empty rectangle such as (1, 1, 0, 0) skips no cell, so the whole screen is
                // checked.
                if (col >= x1 && col <= x2 && row >= y1 && row <= y2) continue;
                ASSERT_EQ(VirtualHost::CharAt(col, row), ' ') << col << "," << row;
                ASSERT_EQ(VirtualHost::AttrAt(col, row), 0x07) << col << "," << row;
            }
    }
};

TEST_F(ExitHandlerTest, ErrorBoxShowsNumberAndCentredText) {
    struct Case {
        int code;
        std::string row11;  // columns 18 to 62
        std::string row12;
        std::string report;
    };
    const std::string edge = "║";
    // Column 19 is the first cell inside the left edge. "Error(215):" from column 35 gets 16
    // blanks, its 11 characters and 16 blanks again. With "File not found" from column 33 the
    // split is 14, 14 and 15: the odd blank goes to the right. The text must be ASCII, since
    // size() counts bytes.
    auto inner = [](int from, const std::string& text) {  // 43 cells, text from column `from`
        std::string s(static_cast<std::size_t>(from - 19), ' ');
        s += text;
        return s + std::string(static_cast<std::size_t>(43 - (from - 19) - static_cast<int>(text.size())), ' ');
    };
    const Case cases[] = {
        {215, edge + inner(35, "Error(215):") + edge, edge + inner(28, "Arithmetic overflow error") + edge,
         "Error(215): Arithmetic overflow error"},
        {255, edge + inner(35, "Error(255):") + edge, edge + inner(28, "Control-Break was pressed") + edge,
         "Error(255): Control-Break was pressed"},
        {2, edge + inner(36, "Error(2):") + edge, edge + inner(33, "File not found") + edge,
         "Error(2): File not found"},
        {8, edge + inner(36, "Error(8):") + edge, edge + inner(19, "") + edge, "Error(8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        VirtualHost fresh;  // a fresh console for each case
        ResetProgram();
        gErrorToRaise = c.code;
        // The key goes to this case's own console, not to the fixture's host. It is the one the
        // box waits for.
        fresh.Keys("x");

        EXPECT_EQ(RunAsProgram(EndWithError), c.code == 255 ? 130 : 1);  // 130 as after Ctrl-C on Linux

        EXPECT_EQ(VirtualHost::RowText(10, 18, 62), "╔" + Repeat("═", 43) + "╗");
        EXPECT_EQ(VirtualHost::RowText(13, 18, 62), "╚" + Repeat("═", 43) + "╝");
        EXPECT_EQ(VirtualHost::RowText(11, 18, 62), c.row11);
        EXPECT_EQ(VirtualHost::RowText(12, 18, 62), c.row12);
        // 0x4F is bright white on red, and it covers the frame and the blanks as well as the text.
        for (int row = 10; row <= 13; ++row)
            for (int col = 18; col <= 62; ++col) ASSERT_EQ(VirtualHost::AttrAt(col, row), 0x4F) << col << "," << row;
        ExpectPlainOutside(18, 10, 62, 13);
        EXPECT_TRUE(platform::Keyboard().Empty()) << "the box's key was not taken";
        EXPECT_EQ(platform::ReportAfterRestore(), c.report);
    }
}

TEST_F(ExitHandlerTest, NormalEndClearsScreenWithoutBoxOrKeyWait) {
    host.Keys("x");
    platform::Mouse().Show();

    EXPECT_EQ(RunAsProgram(EndWithError), 0);

    ExpectPlainOutside(1, 1, 0, 0);
    EXPECT_EQ(TextAttr(), 0x07);
    // Moves the scripted key into the keyboard buffer first, so that the size below shows whether
    // it was left over.
    host.PumpInput();
    EXPECT_EQ(platform::Keyboard().Size(), 1u) << "a normal end must not wait for a key";
    EXPECT_EQ(platform::ReportAfterRestore(), "");
    EXPECT_FALSE(platform::Mouse().PointerVisible()) << "the mouse driver was not reset";
    EXPECT_FALSE(host.mouseReporting());
}

TEST_F(ExitHandlerTest, EarlierExitProcedureRunsAfterOursWithTheStatusSet) {
    // The chain runs the last installed procedure first: error 103 reaches our handler, and this
    // one then finds the exit status 1 in ExitCode, no longer 103.
    ExitProc = EarlierExitProc;
    gErrorToRaise = 103;
    host.Keys("x");

    EXPECT_EQ(RunAsProgram(EndWithError), 1);

    ASSERT_EQ(gChain.size(), 1u);
    EXPECT_EQ(gChain[0], "earlier, cleared yes, code 1");
    EXPECT_EQ(ExitProc, nullptr);
    EXPECT_EQ(VirtualHost::RowText(11, 35, 45), "Error(103):");
    EXPECT_EQ(VirtualHost::RowText(12, 34, 46), "File not open");
}

// A Ctrl-Break while the box waits closes it like a key: no "^C" on the box, no second
// report, and the chain still goes on with the earlier exit procedure.
TEST_F(ExitHandlerTest, BreakDuringTheBoxIsAKeyNotASecondError) {
    ExitProc = EarlierExitProc;
    // The first break ends the ReadKey of the body with error 255. The second comes while the box
    // waits.
    host.BreakAt(10);
    host.BreakAt(50);
    struct Body {
        static void Run() {
            InstallExitHandler();
            (void)ReadKey();
        }
    };

    EXPECT_EQ(RunAsProgram(Body::Run), 130);

    EXPECT_EQ(host.now(), 50u) << "the box did not wait for the second break";
    EXPECT_EQ(VirtualHost::RowText(11, 35, 45), "Error(255):");
    // Columns 19 to 61 are the full inside of the box, 9 + 25 + 9 cells, so stray characters
    // beside the text would show too.
    EXPECT_EQ(VirtualHost::RowText(12, 19, 61),
              std::string(9, ' ') + "Control-Break was pressed" + std::string(9, ' '));
    ExpectPlainOutside(18, 10, 62, 13);
    EXPECT_EQ(gChain.size(), 1u);
    EXPECT_EQ(platform::ReportAfterRestore(), "Error(255): Control-Break was pressed");
    EXPECT_TRUE(platform::Keyboard().Empty());
}

TEST_F(ExitHandlerTest, ErrorTextCoversTheTableAndNothingElse) {
    struct Case {
        int code;
        const char* text;
    };
    // The empty texts are for numbers next to or between known ones and for values outside a byte.
    // Cut to a byte, -1 would become 255 and wrongly get the Control-Break text.
    const Case cases[] = {
        {1, "Invalid function number"},
        {6, "Invalid file handle"},
        {12, "Invalid file access code"},
        {18, "No more files"},
        {106, "Invalid numeric format"},
        {150, "Disk is write-protected"},
        {152, "Drive not ready"},
        {158, "Sector Not Found"},
        {162, "Hardware failure"},
        {200, "Division by zero"},
        {216, "General Protection fault"},
        {255, "Control-Break was pressed"},
        {0, ""},
        {7, ""},
        {11, ""},
        {13, ""},
        {14, ""},
        {153, ""},
        {155, ""},
        {217, ""},
        {254, ""},
        {256, ""},
        {-1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

}  // namespace
