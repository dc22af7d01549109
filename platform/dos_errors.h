// The numbers DOS and the run-time library give for a failure, by name: DOS error codes
// (in DosError and IOResult) and the run-time errors that end the program (the exit
// handler shows them). The I/O errors 100 and 101 are both: IOResult gives them too.
#pragma once

namespace dos_error {
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
constexpr int NotEnoughMemory = 8;
constexpr int InvalidEnvironment = 10;
constexpr int InvalidFormat = 11;
constexpr int NotSameDevice = 17;
constexpr int NoMoreFiles = 18;
constexpr int FileExists = 80;
}  // namespace dos_error

namespace run_error {
constexpr int DiskRead = 100;
constexpr int DiskWrite = 101;
constexpr int FileNotOpen = 103;
constexpr int FileNotOpenForInput = 104;
constexpr int ArithmeticOverflow = 215;
constexpr int CtrlBreak = 255;
}  // namespace run_error
