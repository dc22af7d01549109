// Shared fixture of the in-process tests: a fresh virtual host, program state and DOS state.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>

#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/exit_chain.h"
#include "platform/virtual_host.h"

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SystemTest : public ::testing::Test {
protected:
    SystemTest() {
        ResetProgramState();
        ResetMouseModule();
        platform::ResetExitChain();
        platform::ResetDos();
    }

    // Runs body as the whole program would run; returns the final exit code.
    static int RunAsProgram(void (*body)()) { return RunProgram(body); }

    platform::VirtualHost host;  // installs itself with a fresh console
};
