// A program that starts the log beside itself and returns from main, with a module loaded that
// logs from its destructor after the library's own exit handler has run (late_logger.c). It
// must end, with that line in the log; an alarm ends it otherwise.
#include <unistd.h>

#include "QDDebugApi.h"

extern "C" void QdLateLoggerLoaded();

int main() {
    alarm(20);
    QdLateLoggerLoaded();  // keeps the module among the program's dependencies
    if (!QDDebugInit(false)) return 2;
    QDDebugLogLine("exit_logger.cpp", 14, "before exit", KIND_TRACE);
    return 0;
}
