// Marks a procedure whose subsystem is still being built: calling it is a logic error.
#pragma once
#include <stdexcept>
#include <string>

[[noreturn]] inline void NotBuilt(const char* procedure) {
    throw std::logic_error(std::string(procedure) + " is not built yet");
}
