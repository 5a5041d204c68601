/* A module that logs through whatever QDDebugLogLine the process has, without depending on the
 * library, as a plug-in would: such a module is finalised after the library at exit(), when the
 * library's exit handler already holds the log's turns. It logs from its own destructor, and it
 * can run a worker thread that logs until that destructor stops and joins it. */
#include <dlfcn.h>
#include <pthread.h>

typedef void (*LogLineFn)(const char* path, int line, const char* text, int kind);

static pthread_t g_worker;
static int g_workerStarted;
static int g_stopWorker;

static LogLineFn FindLogLine(void) {
    LogLineFn log = 0;
    void* symbol = dlsym(RTLD_DEFAULT, "QDDebugLogLine");
    /* The POSIX way from a looked-up symbol to a function pointer. */
    *(void**)&log = symbol;
    return log;
}

static void* Work(void* unused) {
    LogLineFn log = FindLogLine();
    int n;
    (void)unused;
    for (n = 0; !__atomic_load_n(&g_stopWorker, __ATOMIC_ACQUIRE); ++n)
        if (log != 0) log("late_logger.c", n, "the worker's line", 2);
    return 0;
}

__attribute__((destructor)) static void LogWhileTheProcessEnds(void) {
    LogLineFn log = FindLogLine();
    if (log != 0) log("late_logger.c", 12, "logged after the library's exit handler", 2);
    if (g_workerStarted) {
        __atomic_store_n(&g_stopWorker, 1, __ATOMIC_RELEASE);
        pthread_join(g_worker, 0);
    }
}

void QdLateLoggerLoaded(void) {}

void QdLateLoggerStartWorker(void) { g_workerStarted = pthread_create(&g_worker, 0, Work, 0) == 0; }
