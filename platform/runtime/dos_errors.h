// The numbers DOS and the run-time library give for a failure, by name: DOS error codes
// (in DosError and IOResult) and the run-time errors that end the program (the exit
// handler shows them). The I/O errors 100 and 101 are both: IOResult gives them too.
#pragma once

namespace dos_error {
constexpr int FileNotFound = 2, PathNotFound = 3, TooManyOpenFiles = 4, AccessDenied = 5, InvalidHandle = 6,
              NotEnoughMemory = 8, InvalidEnvironment = 10, InvalidFormat = 11, NotSameDevice = 17, NoMoreFiles = 18,
              FileExists = 80;
}

namespace run_error {
constexpr int DiskRead = 100, DiskWrite = 101, FileNotOpen = 103, FileNotOpenForInput = 104, ArithmeticOverflow = 215,
              CtrlBreak = 255;
}
