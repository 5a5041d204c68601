// Takes the library's cross-process guard of the log named by its first argument, creates the
// file named by its second to say so, and holds the guard until it is killed.
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    qd::platform::GuardHandle guard = qd::platform::GuardOpen("LOCK_QDDIAGNOSTIC");
    if (guard == nullptr) return 3;
    qd::platform::GuardAcquire(guard, argv[1]);
    std::FILE* held = std::fopen(argv[2], "w");
    if (held == nullptr) return 4;
    std::fclose(held);
    for (;;) pause();
}
