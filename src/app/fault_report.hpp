// The last-chance report: where an error that no handler caught ends up. It
// shows the report in a system-modal box and ends the process with exit code
// 1; the window's closing steps do not run.
#pragma once

#include <exception>

namespace app {

inline constexpr int LAST_CHANCE_EXIT_CODE = 1;

// Shows the report of `error` and ends the process (through `end_process`).
void report_last_chance(std::exception_ptr error);

// How the report ends the process; tests put a recorder here.
extern void (*end_process)(int exit_code);

}  // namespace app
