// Takes the library's cross-process log guard, creates the file named by its argument to say
// so, and holds the guard until it is killed.
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    qd::platform::GuardHandle guard = qd::platform::GuardOpen("LOCK_QDDIAGNOSTIC");
    if (guard == nullptr) return 3;
    qd::platform::GuardAcquire(guard);
    std::FILE* held = std::fopen(argv[1], "w");
    if (held == nullptr) return 4;
    std::fclose(held);
    for (;;) pause();
}
