// Pictures of a program's screen as a PC would show it: the 80x25 cells as a DOS text-mode
// file (.BIN: per cell a CP437 character byte, then an attribute byte, background * 16 +
// foreground; 4,000 bytes, row by row), and a PNG of it rendered by ansilove with the VGA
// font and the DOS palette.
//
//   e2e::SaveScreenPicture(app, "docs/images/options-screen");  // .bin, and .png
//
// An end-to-end test that fails leaves the last screen of each program it ran beside the
// test log, as <Suite>.<Test>.bin and .png (the harness does it when a program is closed).
#pragma once
#include <string>

#include "pty_harness.h"

namespace e2e {

constexpr int kBinColumns = 80, kBinRows = 25;

// The screen's first 80x25 cells in the .BIN layout. Colours as the terminal shows them:
// reverse video swaps them, bold brightens a dark foreground.
std::string ScreenBin(PtyProgram& app);

// Writes <stem>.bin and, when ansilove is installed, renders <stem>.png from it. Returns
// the path of the PNG, or of the .BIN when no PNG was made; empty when nothing was written.
std::string SaveScreenPicture(PtyProgram& app, const std::string& stem);

// Called as a program is closed: while the running test has failed, saves the screen
// beside the test log and names the file on standard error.
void LeavePictureIfFailing(PtyProgram& app);

}  // namespace e2e
