#pragma once

#include <QString>

// Creates the crash database folders in the per-user folder, starts the
// out-of-process crash handler that lies next to the executable
// ("crashpad_handler") and logs the outcome. The run goes on without crash
// dumps when the handler cannot be started.
void startCrashHandler();

// Path of the handler executable next to the program.
QString crashHandlerPath();
