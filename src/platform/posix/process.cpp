// Process services: executable path, last error, debugger output, local date and time, the
// process's id, its environment and its standard error.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/fork_registry.h"
#include "platform/posix/interactive/tracer.h"
#include "platform/posix/syscalls.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qd {
namespace platform {

std::size_t backend::ExecutablePath(char* buf, std::size_t size) {
    // readlink does not terminate and silently truncates: a result that fills the whole
    // buffer may be cut, so only a strictly shorter one is a complete path.
    ssize_t n = posix::Sys().readlink("/proc/self/exe", buf, size);
    if (n <= 0 || static_cast<std::size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    buf[n] = '\0';
    return static_cast<std::size_t>(n);
}

unsigned long LastError() { return static_cast<unsigned long>(errno); }

void backend::SetInvalidArgumentError() { errno = EINVAL; }

void backend::DebugOutput(const char* text) {
    if (!posix::TracerAttached()) return;
    // A debugger shows the traced process's standard error; nobody else should see this text.
    posix::WriteFully(STDERR_FILENO, text, std::strlen(text));
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

// The kernel marks a process that runs with more rights than its caller (AT_SECURE), the same
// test by which the dynamic loader ignores LD_PRELOAD there.
std::size_t backend::EnvironmentValue(const char* name, char* buf, std::size_t size) {
    if (posix::Sys().getauxval(AT_SECURE) != 0) return kNoEnvironmentValue;
    const char* value = std::getenv(name);
    if (value == nullptr) return kNoEnvironmentValue;
    const std::size_t length = std::strlen(value);
    if (length < size) std::memcpy(buf, value, length + 1);
    return length;
}

void backend::WriteStandardError(const char* text) {
    const int error = errno;
    posix::WriteFully(STDERR_FILENO, text, std::strlen(text));
    errno = error;
}

namespace {

// "aa<sep>bb<sep>cc" from three numbers of two digits each; false when one has more.
bool TwoDigitTriple(int a, int b, int c, char separator, char out[9]) {
    const int values[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        if (values[i] < 0 || values[i] > 99) return false;
        out[i * 3] = static_cast<char>('0' + values[i] / 10);
        out[i * 3 + 1] = static_cast<char>('0' + values[i] % 10);
        if (i < 2) out[i * 3 + 2] = separator;
    }
    out[8] = '\0';
    return true;
}

// The offset of local time from UTC at the last conversion, for a crash's line, which may not
// take the C library's time zone lock: the crashing thread may hold it.
std::atomic<long> g_utcOffset{0};
std::atomic<bool> g_utcOffsetKnown{false};

// The civil date of a count of days since 1970-01-01 (Howard Hinnant's days_from_civil, the
// other way round): pure arithmetic, no table and no lock.
void CivilFromDays(long long days, int* year, int* month, int* day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shifted = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    *month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// The last second this thread formatted: lines logged within one second share their fields.
struct DateTimeStamp {
    bool valid;
    std::time_t second;
    char date[9];
    char time[9];
};
thread_local DateTimeStamp t_lastStamp = {false, 0, "", ""};

}  // namespace

std::int64_t LocalDateTime(char date[9], char time[9]) {
    std::time_t now = std::time(nullptr);
    DateTimeStamp& stamp = t_lastStamp;
    if (!stamp.valid || now != stamp.second) {
        std::tm local{};
        // localtime_r, unlike localtime, does not look at the time zone file again on every
        // call. The fields are those of strftime's %m/%d/%y and %H:%M:%S, without its locale
        // machinery, which costs more than the rest of a log line's formatting. It runs with
        // fork() held off: it takes the C library's time zone lock, which a child forked
        // meanwhile would find taken for good, and then wait for at its first line.
        bool converted;
        {
            const posix::NoForkScope noFork;
            converted = localtime_r(&now, &local) != nullptr;
        }
        if (converted) {
            g_utcOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
            g_utcOffsetKnown.store(true, std::memory_order_release);
        }
        if (!converted ||
            !TwoDigitTriple(local.tm_mon + 1, local.tm_mday, (local.tm_year % 100 + 100) % 100, '/',
                            stamp.date) ||
            !TwoDigitTriple(local.tm_hour, local.tm_min, local.tm_sec, ':', stamp.time)) {
            std::memcpy(stamp.date, "00/00/00", 9);
            std::memcpy(stamp.time, "00:00:00", 9);
        }
        stamp.second = now;
        stamp.valid = true;
    }
    std::memcpy(date, stamp.date, 9);
    std::memcpy(time, stamp.time, 9);
    return static_cast<std::int64_t>(now);
}

// The offset of the last line logged: a crash that comes just after a change of the clocks
// (summer time) is an hour off until a line of the new time was converted.
void CrashDateTime(char date[9], char time[9]) {
    const std::time_t now = std::time(nullptr);
    const long offset = g_utcOffsetKnown.load(std::memory_order_acquire)
                            ? g_utcOffset.load(std::memory_order_relaxed)
                            : 0;
    const long long local = static_cast<long long>(now) + offset;
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, &year, &month, &day);
    const int secondOfDay = static_cast<int>(seconds);
    if (!TwoDigitTriple(month, day, (year % 100 + 100) % 100, '/', date) ||
        !TwoDigitTriple(secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60, ':', time)) {
        std::memcpy(date, "00/00/00", 9);
        std::memcpy(time, "00:00:00", 9);
    }
}

// A tracer is shown standard error too: it is told there once.
void CrashTell(const char* text, std::size_t size) {
    if (text != nullptr) posix::WriteFully(STDERR_FILENO, text, size);
}

}  // namespace platform
}  // namespace qd
