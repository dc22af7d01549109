// `zarnith --undo [LOG]`: every program a run packed back as it was before the run.
//
// The run is the one whose log is named, else the last run with a packed program that
// still stands as the run left it. For each program it packed:
//   - the file at its place is the one the run left (size and hash as logged) and its
//     backup beside it holds the original (hash as logged): the two change places
//     (renameat2 RENAME_EXCHANGE), the file now under the backup's name is checked to be
//     the packed one, and it goes;
//   - the backup was deleted and the packed program is zarpack's: zarpack's own expansion
//     gives the original, which, once its hash is the logged one, is written under the
//     backup's name (never over a file) and taken as above;
//   - the original already stands at its place: nothing to do (an undo done before; one
//     cut short has its packed copy under the backup's name removed);
//   - anything else (changed since, backup missing or changed, a name in the way): left
//     as it is and named.
// Nothing is ever overwritten, and only a file holding exactly what the run left is ever
// removed. The drive folders are locked as a batch locks them, and the undo writes a log
// of its own. One line per program on standard output.
#pragma once

// The process's exit status: 0 when every program is as before the run, 1 when one was
// left, or the undo could not start (no such log, a drive folder in use, no log of its
// own).
int RunUndo(const char* logPath);
