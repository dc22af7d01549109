// The way out: "ZARNITH BY" on a black screen with the author's two names sliding
// toward each other underneath, a one-second hold, then the end of the program.
#include <string>
#include <string_view>

#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/console/crt.h"
#include "platform/runtime/exit_chain.h"
#include "screens/painting.h"
#include "screens/screens.h"

void ShowFarewell() {
    HidePointer();
    Colours(0, 0);
    ClrScr();
    State.SlideRightColumn = 73;
    // The cursor rests on a black-on-black cell at (1, 1), out of sight.
    WriteAt(1, 1, "▄"_cp437);

    const std::string blanks(45, ' ');
    do {
        Inc(State.SlideLeftColumn);
        Dec(State.SlideRightColumn);
        TextColor(15);
        WriteAt(34, 12, "ZARNITH BY");
        // Two runs of blanks wipe all of row 13, and the words of the step before.
        GotoXY(1, 13);
        Write(blanks);
        Write(blanks);
        TextColor(11);
        WriteAt(State.SlideLeftColumn, 13, "Orvask");
        WriteAt(State.SlideRightColumn, 13, "Tindel");
        Pause(12);
    } while (State.SlideLeftColumn != 33);

    Pause(1000);
    Halt(0);
}
