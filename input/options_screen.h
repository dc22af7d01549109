// The options screen's event loop and its drive and delay selection.
#pragma once

void RunOptionsScreen();

// Steps of a pass of RunOptionsScreen.
void RunDriveList();          // hit test 2: the drive drop-down list and its probe
void RunDelayList();          // hit test 3: the delay drop-down list
void ReadTypedDriveLetter();  // after the repaint, when DriveKeyEntry = 1
void ReadTypedDelayDigit();   // after the repaint, when DelayKeyEntry = 1
