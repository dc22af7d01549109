// Start-up and the main cycle, run whole on the virtual host over a temporary drive C
// with the stand-in compressor: what each cycle starts afresh, what it keeps, and the
// ways the batch ends.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch_tree.h"
#include "control/main_cycle.h"
#include "errors/exit_handler.h"
#include "platform/console/keyboard.h"
#include "platform/console/mouse_driver.h"

namespace batchtest {
namespace {

using platform::VirtualHost;

int gCycle = 0;

// Start-up and two cycles, told apart by gCycle; the second ends the program.
void StartUpAndTwoCycles() {
    gCycle = 1;
    StartUp();
    RunMainCycle();
    gCycle = 2;
    RunMainCycle();
    gCycle = 3;  // a second stop: not expected
}

void StartUpAndOneCycle() {
    gCycle = 1;
    StartUp();
    RunMainCycle();
    gCycle = 3;
}

// What the state and the pointer are at one Delay.
struct Snapshot {
    unsigned ms;
    int cycle;
    Int16 bannerRow;
    int pointerColumn, pointerRow;
    Int16 mouseX, mouseY;
    Int16 delaySeconds, depth, countdownTicks;
    Flag workwindowActive;
    std::array<Int16, kWalkLevels> subdirIndex;
    std::string settings;  // drive, delay, mode and the six marks
};

std::string Settings() {
    return std::string(1, State.DriveLetter) + "|" + State.DelaySetting.str() + "|" + State.ModeSetting.str() + "|" +
           State.DeleteOldMark.str() + State.DeleteAskMark.str() + State.DeleteAutoMark.str() +
           State.ExecuteMark.str() + State.ExecuteAskMark.str() + State.ExecuteAutoMark.str();
}

class MainCycleTest : public BatchTest {
protected:
    MainCycleTest() { gCycle = 0; }

    void Config(const std::string& delay, const std::string& mode) {
        std::ofstream(start / "zarsetup.cnf", std::ios::binary) << "# test\r\n"
                                                                << FAKE_LZEXE << "\r\n"
                                                                << delay << "\r\n"
                                                                << mode << "\r\n";
    }

    void Record() {
        host.onDelay = [this](unsigned ms) {
            snapshots.push_back({ms, gCycle, State.BannerRow, platform::Mouse().PointerColumn(),
                                 platform::Mouse().PointerRow(), State.MouseX, State.MouseY, State.DelaySeconds,
                                 State.Depth, State.CountdownTicks, State.WorkwindowActive, State.SubdirIndex,
                                 Settings()});
            if (onDelay) onDelay(ms);
        };
    }

    // The first Delay of the given length in a cycle.
    const Snapshot* First(int cycle, unsigned ms) const {
        for (const Snapshot& s : snapshots)
            if (s.cycle == cycle && s.ms == ms) return &s;
        return nullptr;
    }

    std::vector<Snapshot> snapshots;
    std::function<void(unsigned)> onDelay;
};

// Delay "YES" gives a countdown after each program; ESC in the first one stops the batch.
// The second cycle keeps the settings chosen in the first and walks from the root again.
TEST_F(MainCycleTest, StopStartsAFreshCycleThatKeepsTheSettings) {
    Config("YES", "quick");
    File("A.EXE");
    File("SUB/B.EXE");
    host.ClickAt(5000, 6, 15);   // Delete .old Files on (Ask chosen)
    host.ClickAt(6000, 6, 18);   // Delete Automatically
    host.ClickAt(7000, 60, 23);  // START WORKING
    bool stopped = false;
    Record();
    onDelay = [&](unsigned ms) {
        if (gCycle != 1 || stopped || ms != 250 || State.WorkwindowActive != 1) return;
        stopped = true;
        platform::Keyboard().Push(27);
        host.ClickAt(host.now() + 5000, 60, 23);  // START WORKING in the next cycle
    };

    EXPECT_EQ(RunAsProgram(StartUpAndTwoCycles), 0);

    EXPECT_EQ(gCycle, 2) << "the second cycle should end the program with the walk";
    // A.EXE, packed in the first cycle, is not given to the compressor again.
    EXPECT_EQ(Log(), (std::vector<std::string>{"C:\\A.EXE", "C:\\SUB\\B.EXE"}));

    // First cycle: the panel is drawn with the pointer at 312, 112 and the rising banner.
    const Snapshot* first = First(1, 100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bannerRow, 20);
    EXPECT_EQ(first->mouseX, 312);
    EXPECT_EQ(first->mouseY, 112);
    EXPECT_EQ(first->pointerColumn, 40);
    EXPECT_EQ(first->pointerRow, 15);
    EXPECT_EQ(first->depth, -1);
    EXPECT_EQ(first->settings, "C|YES|quick|      ");

    // Second cycle, as its panel is drawn: fresh per-cycle state, the chosen settings.
    const Snapshot* second = First(2, 100);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->bannerRow, 1);
    EXPECT_EQ(second->mouseX, 312);
    EXPECT_EQ(second->mouseY, 112);
    EXPECT_EQ(second->pointerColumn, 40);
    EXPECT_EQ(second->pointerRow, 15);
    EXPECT_EQ(second->delaySeconds, 0) << "YES set 2 in the first cycle";
    EXPECT_EQ(second->depth, -1);
    EXPECT_EQ(second->countdownTicks, 0);
    EXPECT_EQ(second->workwindowActive, 0);
    EXPECT_EQ(second->subdirIndex, (std::array<Int16, kWalkLevels>{0, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(second->settings, "C|YES|quick|X *   ");

    // The banner rises once in the whole run: 19 steps of 12 ms, all in the first cycle.
    int riseSteps = 0;
    for (const Snapshot& s : snapshots)
        if (s.ms == 12) {
            ++riseSteps;
            EXPECT_EQ(s.cycle, 1);
        }
    EXPECT_EQ(riseSteps, 19);
}

TEST_F(MainCycleTest, PassLeavingTwoHundredEntriesEndsTheProgram) {
    Config("NO ", "quick");
    File("ROOT.EXE");
    for (int i = 1; i <= 200; ++i) Folder("D" + std::to_string(1000 + i).substr(1));
    File("D001/INSIDE.EXE");
    host.ClickAt(5000, 60, 23);

    EXPECT_EQ(RunAsProgram(StartUpAndOneCycle), 0);

    EXPECT_EQ(gCycle, 1);
    EXPECT_EQ(State.EntryCount, 200);
    EXPECT_EQ(Log(), (std::vector<std::string>{"C:\\ROOT.EXE"}));
    EXPECT_EQ(platform::ReportAfterRestore(), "") << "a normal end shows no error";
}

TEST_F(MainCycleTest, StartUpSetsDriveCAndItsFreeSpace) {
    struct Case {
        const char* what;
        bool driveC;
    };
    for (const Case c : {Case{"drive C", true}, Case{"no drive C", false}}) {
        SCOPED_TRACE(c.what);
        ResetProgram();
        platform::UnmapAllDrives();
        platform::MapDrive(c.driveC ? 'C' : 'D', driveC.string());
        platform::SetStartFolder(start.string());
        Config("ASK", "slow");

        StartUp();

        // The log's exit procedure first, then the exit handler.
        ASSERT_NE(ExitProc, nullptr);
        EXPECT_NE(ExitProc, &ExitHandler);
        ExitProcedure first = ExitProc;
        ExitProc = nullptr;
        first();
        EXPECT_EQ(ExitProc, &ExitHandler);
        EXPECT_EQ(State.DriveLetter, 'C');
        EXPECT_EQ(State.DriveNumber, 3);
        EXPECT_EQ(State.BannerRow, 20);
        EXPECT_EQ(State.CompressorPath.str(), FAKE_LZEXE);
        EXPECT_EQ(State.CompressorCommand.str(), FAKE_LZEXE);
        EXPECT_EQ(Settings(), "C|ASK|slow |      ");
        if (c.driveC) {
            // Other work on the disk moves the figure a little meanwhile.
            const double kb = static_cast<double>(DiskFree(3) / 1024);
            EXPECT_GT(State.InitialFreeKB, 0);
            EXPECT_NEAR(State.InitialFreeKB, kb, kb / 100 + 1024);
        } else {
            EXPECT_EQ(State.InitialFreeKB, 0);
        }
    }
}

// The exit handler is in place before the configuration is read: a Ctrl-Break at the
// missing-file message ends in the error box and status 130.
TEST_F(MainCycleTest, BreakDuringStartUpEndsThroughTheErrorBox) {
    host.BreakAt(10);
    host.KeysAt(20, "x");

    EXPECT_EQ(RunAsProgram(ZarnithMain), 130);

    EXPECT_EQ(VirtualHost::RowText(11, 35, 45), "Error(255):");
    EXPECT_EQ(VirtualHost::RowText(12, 28, 52), "Control-Break was pressed");
    EXPECT_EQ(platform::ReportAfterRestore(), "Error(255): Control-Break was pressed");
}

}  // namespace
}  // namespace batchtest
