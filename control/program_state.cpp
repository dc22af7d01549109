/*
 * Defines the shared State and resets it by assigning a fresh value.
 */
#include "control/program_state.h"

ProgramState State;

void ResetProgramState() { State = ProgramState{}; }
