// What tests see of a process through /proc: its state, and whether it has gone.
#pragma once
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// A process's state letter from /proc ('T' stopped, 'Z' a zombie); "" when it is gone.
inline std::string ProcessState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    stat >> id >> name >> state;
    return state;
}

// Whether the process is gone (or a zombie) within a few seconds: a SIGKILL is delivered
// at once, but the process takes a moment to die.
inline bool ProcessGone(int pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::string state = ProcessState(pid);
        if (state.empty() || state == "Z") return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
