// Console, keyboard and timing services as the system calls them.
//
// Text is CP437 bytes; write box and block texts as "╔═╗"_cp437. Every write lands in
// the console model; the host shows it at the next wait (a delay, a key read, a poll).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/cp437.h"
#include "platform/console/screen_buffer.h"

// The current attribute, background * 16 + foreground.
std::uint8_t& TextAttr();
void TextColor(int color);       // 0..15
void TextBackground(int color);  // low three bits only
void Window(int x1, int y1, int x2, int y2);
void GotoXY(int column, int row);
int WhereX();
int WhereY();
void ClrScr();
void DelLine();

// Writes CP437 bytes at the cursor by the console rules.
void Write(std::string_view bytes);
void Write(char c);      // the character itself, never its code
void Write(int number);  // in decimal, as many digits as it needs
void Write(long number);
// Writes the bytes, then a line end (13, 10).
void WriteLn(std::string_view bytes = {});

bool KeyPressed();
char ReadKey();
// Reads a line typed at the console (echoed; Backspace, ESC clears, Enter ends), keeping
// at most maxChars characters of it.
std::string ReadLine(std::size_t maxChars);

// A batch's progress shown outside the screen (the terminal's title, where it has one):
// the program being compressed now and how many came before it; put back when the
// program ends.
void ShowProgress(std::string_view file);
// The batch has ended or stopped: the title is put back and the count starts again.
void EndProgress();

void Delay(unsigned ms);
void Sound(unsigned hz);
void NoSound();

namespace platform {
ScreenBuffer& Console();
// Acts on a pending Ctrl-Break: empties the keyboard buffer, writes "^C" and a line end,
// and ends the program with run-time error 255.
void CheckBreak();
// For the polls of the console and the mouse driver: a poll that found nothing calls
// IdleIfPollingAgain, which waits briefly for input if the call before was such a poll
// too (and says whether it waited); anything else the program does calls NoteActivity.
bool IdleIfPollingAgain();
void NoteActivity();
// Keys from the host (DOS codes, an extended key as 0 and its scan code): each goes to the
// keyboard buffer, or to the mouse driver as a pointer key while the program polls it.
void DeliverKeys(std::string_view codes);
// Break checking on (at load): a Ctrl-Break ends the program as above. Off: it ends
// nothing and reads as the key 3 instead (for the exit handler's own writes and key wait).
void SetBreakChecking(bool on);
// Fresh console, keyboard and mouse state, as at program load (for tests and hosts).
void ResetConsole();
}  // namespace platform
