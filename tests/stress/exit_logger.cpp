// A program that starts the log beside itself and returns from main, with a module loaded that
// logs after the library's own exit handler has run (late_logger.c): from its destructor, and,
// with the argument "worker", from a thread that keeps logging until that destructor stops and
// joins it. It must end, with its lines in the log; an alarm ends it otherwise.
#include <unistd.h>

#include <cstring>

#include "QDDebugApi.h"

extern "C" void QdLateLoggerLoaded();
extern "C" void QdLateLoggerStartWorker();

int main(int argc, char** argv) {
    alarm(20);
    QdLateLoggerLoaded();  // keeps the module among the program's dependencies
    if (!QDDebugInit(false)) return 2;
    QDDebugLogLine("exit_logger.cpp", 14, "before exit", KIND_TRACE);
    if (argc > 1 && std::strcmp(argv[1], "worker") == 0) {
        QdLateLoggerStartWorker();
        usleep(20 * 1000);
    }
    return 0;
}
