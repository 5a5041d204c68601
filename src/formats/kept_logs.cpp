// The kept logs' names, derived from the log's path.
#include "formats/kept_logs.h"

#include <cstdio>
#include <cstring>

namespace qd {

std::size_t KeptLogPath(const char* logPath, unsigned n, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (logPath == nullptr || n == 0 || n > kMaxKeptLogs) return 0;
    const std::size_t length = std::strlen(logPath);
    if (length >= size) return 0;
    std::size_t name = length;
    while (name > 0 && logPath[name - 1] != '/' && logPath[name - 1] != '\\') --name;
    const char* dot = std::strrchr(logPath + name, '.');
    const std::size_t stem = dot != nullptr ? static_cast<std::size_t>(dot - logPath) : length;
    const int written =
        std::snprintf(buf, size, "%.*s.%u%s", static_cast<int>(stem), logPath, n, logPath + stem);
    if (written < 0 || static_cast<std::size_t>(written) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(written);
}

}  // namespace qd
