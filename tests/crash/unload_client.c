/*
 * A client that loads the library at run time, initialises it (with the profile beside it,
 * which the test wrote), unloads it again and then writes through a null pointer: nothing of the
 * library's may be left to catch the crash. It prints what is installed for the five fatal
 * signals before the load, while the library is loaded and after the unload, and whether the
 * library's file is still mapped.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

typedef _Bool (*InitFn)(_Bool restart);

static int* volatile g_null;

static void PrintDispositions(const char* when) {
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    printf("%s:", when);
    for (int i = 0; i < 5; ++i) {
        struct sigaction a;
        sigaction(signals[i], NULL, &a);
        printf(" %s", a.sa_handler == SIG_DFL ? "default" : "handler");
    }
    printf("\n");
}

static int Mapped(const char* library) {
    const char* name = strrchr(library, '/');
    name = name != NULL ? name + 1 : library;
    FILE* maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int found = 0;
    while (maps != NULL && fgets(line, sizeof line, maps) != NULL)
        if (strstr(line, name) != NULL) found = 1;
    if (maps != NULL) fclose(maps);
    return found;
}

__attribute__((noinline)) static void CrashByNullWrite(void) { *g_null = 1; }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    PrintDispositions("before-load");
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    InitFn init = (InitFn)dlsym(lib, "QDDebugInit");
    if (init == NULL || !init(0)) return 4;
    PrintDispositions("loaded");
    if (dlclose(lib) != 0) return 5;
    PrintDispositions("unloaded");
    printf("mapped %d\n", Mapped(argv[1]));
    fflush(stdout);
    CrashByNullWrite();
    return 0;
}
