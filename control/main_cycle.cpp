#include "control/main_cycle.h"

#include <cstdint>

#include "batch/batch.h"
#include "batch/recovery.h"
#include "batch/report.h"
#include "batch/run_log.h"
#include "control/config.h"
#include "control/free_space.h"
#include "control/program_state.h"
#include "errors/exit_handler.h"
#include "input/mouse.h"
#include "input/options_screen.h"
#include "platform/console/crt.h"
#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "screens/painting.h"
#include "screens/screens.h"

namespace {

// Mouse positions count 8 units per text cell from 0: 312 / 8 + 1 = 40.
constexpr Int16 kPointerX = 312;  // column 40
constexpr Int16 kPointerY = 112;  // row 15

// Everything a cycle starts afresh; the settings, marks and walk tables stay.
void ResetCycleState() {
    FillHitSets();
    State.BannerScrollCount = 0;
    State.DriveKeyEntry = 0;
    State.DelayKeyEntry = 0;
    State.WorkwindowActive = 0;
    State.PromptHighlight = 0;
    State.DelaySeconds = 0;
    State.CountdownTicks = 0;
    State.RunArguments = "";
    ResetQuestions();
    ResetWalk();
}

}  // namespace

void StartUp() {
    InstallExitHandler();
    runlog::InstallLogExit();  // runs before the exit handler: the log is complete whatever follows
    InstallBatchSummary();
    State.DriveLetter = 'C';
    State.DriveNumber = 3;
    LoadConfiguration();
    State.BannerRow = 20;
    State.InitialFreeKB = FreeKilobytes(State.DriveNumber);
    State.CompressorCommand = State.CompressorPath;
    State.DeleteOldMark = State.DeleteAskMark = State.DeleteAutoMark = " ";
    State.ExecuteMark = State.ExecuteAskMark = State.ExecuteAutoMark = " ";
}

void RunMainCycle() {
    ResetCycleState();
    // Batches a crash left unfinished are finished before anything is offered; what that
    // did is told once the terminal is given back.
    for (std::string& line : RecoverJournals(false)) State.Record.settled.push_back(std::move(line));

    Colours(1, 1);
    ClrScr();
    HidePointer();
    DrawMainScreen();
    State.MouseX = kPointerX;
    State.MouseY = kPointerY;
    MouseSetPosition(kPointerX, kPointerY);
    DrawOptionsPanel();
    State.BannerRow = 1;
    RunOptionsScreen();

    RunBatch();
}

void ZarnithMain() {
    StartUp();
    for (;;) RunMainCycle();
}
