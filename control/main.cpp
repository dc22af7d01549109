/*
 * Sends a dry run or a recovery straight to its function; any other argument list, unrecognised
 * ones included, goes to RunOnTerminal with ZarnithMain.
 */
#include <string_view>

#include "batch/recovery.h"
#include "batch/report.h"
#include "control/main_cycle.h"
#include "platform/terminal/terminal_main.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--dry-run" && argc <= 3)
        return RunDryRun(argc == 3 ? argv[2] : nullptr);
    if (argc == 2 && std::string_view(argv[1]) == "--recover") return RunRecover();
    return RunOnTerminal(argc, argv, ZarnithMain);
}
