// Shared fixture of the in-process tests: a fresh virtual host, program state and DOS state.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "control/program_state.h"
#include "input/mouse.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/exit_chain.h"
#include "platform/virtual_host.h"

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
