// The drive and delay selection of the options screen: its two drop-down lists, the drive
// probe, and the typed drive letter and delay digit.
#pragma once

void RunDriveList();          // hit test 2: the drive drop-down list and its probe
void RunDelayList();          // hit test 3: the delay drop-down list
void ReadTypedDriveLetter();  // after the repaint, when DriveKeyEntry = 1
void ReadTypedDelayDigit();   // after the repaint, when DelayKeyEntry = 1
