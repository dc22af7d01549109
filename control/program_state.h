// The whole state of the program: one fixed set of variables, zero at load, read and
// written directly by start-up, the screens, the options screen and the batch.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>

#include "control/batch_record.h"
#include "platform/dos/dos.h"
#include "platform/runtime/checked.h"
#include "platform/runtime/short_string.h"

// A set of small whole numbers (0 to 255); a value outside that range belongs to none.
class ByteSet {
public:
    void Clear() { bits_.reset(); }
    void Add(int value) {
        if (value >= 0 && value <= 255) bits_.set(static_cast<std::size_t>(value));
    }
    void AddRange(int from, int to) {
        for (int v = from; v <= to; ++v) Add(v);
    }
    bool Contains(int value) const { return value >= 0 && value <= 255 && bits_.test(static_cast<std::size_t>(value)); }

private:
    std::bitset<256> bits_;
};

constexpr int kWalkLevels = 8;    // depth 0 (the root) to 7
constexpr int kLevelSlots = 200;  // names kept per level, slots 1 to 200

struct ProgramState {
    // Settings chosen on the options screen; kept from one cycle to the next.
    char DriveLetter = 0;
    char PreviousDriveLetter = 0;
    Byte DriveNumber = 0;
    ShortString<3> DelaySetting;
    Int16 DelaySeconds = 0;
    ShortString<5> ModeSetting;
    ShortString<1> DeleteOldMark, DeleteAskMark, DeleteAutoMark;
    ShortString<1> ExecuteMark, ExecuteAskMark, ExecuteAutoMark;

    // Free-space figures.
    Int32 InitialFreeKB = 0;
    Int32 CurrentFreeKB = 0;

    // Screen-flow flags and counters.
    Int16 BannerRow = 0;
    Int16 BannerScrollCount = 0;
    Flag StartRequested = 0;
    Flag StopRequested = 0;
    Flag WorkwindowActive = 0;
    Flag PromptHighlight = 0;
    Flag DriveKeyEntry = 0;
    Flag DelayKeyEntry = 0;

    // Mouse and keys of the options screen.
    Int16 MouseX = 0, MouseY = 0, MouseButtons = 0;
    char ScreenKey = 0;
    char AboutKey = 0;

    // Workwindow prompts.
    Flag ExecuteAsked = 0, DeleteAsked = 0, ContinueAsked = 0;
    Flag ExecutePending = 0, DeletePending = 0, ContinuePending = 0;
    Int16 MenuChoice = 0;
    char MenuKey = 0, CountdownKey = 0;
    Int16 CountdownTicks = 0;
    Int16 QuestionIndent = 0, MenuIndent = 0;
    ShortString<255> MenuFirstLabel, MenuSecondLabel;

    // Batch walk and per-program work.
    Int16 Depth = 0;
    std::array<std::array<ShortString<8>, kLevelSlots + 1>, kWalkLevels> SubdirNames{};  // slot 0 unused
    std::array<Int16, kWalkLevels> SubdirCount{};
    std::array<Int16, kWalkLevels> SubdirIndex{};
    Int16 EntryCount = 0;
    ShortString<255> CurrentDir;
    SearchRec DirInfo;
    PathStr FoundFile;
    ShortString<255> TargetExe;
    DirStr ExeDir;
    NameStr ExeName;
    ExtStr ExeExt;
    ShortString<8> BaseName;
    ShortString<255> MoveTarget;
    FileVar MoveFile, OldFile;
    ShortString<255> CompressorCommand;
    ShortString<255> RunArguments;
    // 0 only while the program being worked on was packed by this run and stands in its
    // place: its NAME.old is then the backup the compressor just made. Otherwise (a failed
    // compression or move, a skipped program) that file may be the only copy of the
    // program or the user's own, and nothing erases it.
    Flag BackupIsOnlyCopy = 0;
    // Set by a dry run: programs are looked at and listed, nothing is run or changed.
    bool DryRun = false;
    BatchRecord Record;

    // Configuration.
    ShortString<255> CompressorPath;
    TextFile ConfigFile, CompressorProbe;
    ShortString<1> ConfigFirstChar;
    Int16 ConfigLineCount = 0;
    Flag PathMissing = 0;

    // Variables owned by one procedure each.
    TextFile ProbeFile;
    Int16 SlideLeftColumn = 0, SlideRightColumn = 0;
    ByteSet ModeFieldColumns, DelayListColumns, StartButtonColumns, BannerRows;
};

extern ProgramState State;

// Puts every variable back to zero, as at program load (tests start from here).
void ResetProgramState();

// The workwindow's questions afresh, for a new cycle or the next program: none asked yet,
// no answer waiting.
inline void ResetQuestions() {
    State.ExecuteAsked = State.DeleteAsked = State.ContinueAsked = 0;
    State.ExecutePending = State.DeletePending = State.ContinuePending = 0;
}
