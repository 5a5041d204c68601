/* A module that logs from its own destructor through whatever QDDebugLogLine the process has,
 * without depending on the library: such a module is finalised after the library at exit(),
 * when the library's exit handler already holds the log's turns. */
#include <dlfcn.h>

typedef void (*LogLineFn)(const char* path, int line, const char* text, int kind);

__attribute__((destructor)) static void LogWhileTheProcessEnds(void) {
    LogLineFn log = (LogLineFn)dlsym(RTLD_DEFAULT, "QDDebugLogLine");
    if (log != 0) log("late_logger.c", 12, "logged after the library's exit handler", 2);
}

void QdLateLoggerLoaded(void) {}
