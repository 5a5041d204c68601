// The floor: the system calls a logged line cannot do without.
#include "floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace qdbench {

void AppendLine(const char* path, const char* data, std::size_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ssize_t n;
    do {
        n = write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    close(fd);
}

void TruncateFile(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
}

void DateAndTime(char date[9], char time[9]) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, 9, "%m/%d/%y", &local);
    std::strftime(time, 9, "%H:%M:%S", &local);
}

std::string LibraryLine(int counter, const char* path, int line, const char* text) {
    char date[9], time[9];
    DateAndTime(date, time);
    char buf[4096];
    int n = std::snprintf(buf, sizeof buf,
                          counter < 10000 ? "%s %s ASSERT % 4d, %s, line %d. MESSAGE: %s\n"
                                          : "%s %s ASSERT %d, %s, line %d. MESSAGE: %s\n",
                          date, time, counter, path, line, text);
    if (n < 0) return std::string();
    return std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

}  // namespace qdbench
