// Every picture of the 80x25 screen.
#pragma once

void DrawMainScreen();               // banner and tag line; clears StopRequested
void PausePrompt();                  // "Press Anykey to continue..." and one key
void DrawOptionsPanel();             // fields, Options box, Workwindow, START WORKING
void DrawStartButton(bool pressed);  // the START WORKING button, raised or pressed
void RunWorkwindowPrompt();          // one step of the workwindow: a countdown or one question
void ShowAboutBox();                 // the growing box, then the free-space figures
[[noreturn]] void ShowFarewell();    // the closing animation, then Halt(0)
