// Takes the library's cross-process guard of the log named by its first argument, creates the
// file named by its second to say so, and holds the guard until it is killed. With a hold and a
// pause in milliseconds after them, it holds the guard for the hold, lets it go for the pause,
// and again, until it is killed: each hold appends "hold N begins" to the log when it has the
// guard and "hold N ends" right before it lets it go, so that the log shows which lines of
// others were written while it held the guard.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

void Mark(const char* log, int hold, const char* what) {
    const std::string line = "hold " + std::to_string(hold) + " " + what + "\n";
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    qd::platform::GuardHandle guard = qd::platform::GuardOpen("LOCK_QDDIAGNOSTIC");
    if (guard == nullptr) return 3;
    qd::platform::GuardAcquire(guard, argv[1]);
    std::FILE* held = std::fopen(argv[2], "w");
    if (held == nullptr) return 4;
    std::fclose(held);
    if (argc < 5) {
        for (;;) pause();
    }
    const useconds_t holdUs = static_cast<useconds_t>(std::atoi(argv[3])) * 1000;
    const useconds_t pauseUs = static_cast<useconds_t>(std::atoi(argv[4])) * 1000;
    for (int hold = 0;; ++hold) {
        Mark(argv[1], hold, "begins");
        usleep(holdUs);
        Mark(argv[1], hold, "ends");
        qd::platform::GuardRelease(guard);
        usleep(pauseUs);
        qd::platform::GuardAcquire(guard, argv[1]);
    }
}
