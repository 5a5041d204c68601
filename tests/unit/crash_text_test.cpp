// The texts of a crash record: a signal's name, cause and address, a structured exception's
// name, code and bad access, an uncaught exception's type and what(), and the minidump's note;
// each bounded by its buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "formats/crash_text.h"

namespace {

using qd::CrashSignal;
using qd::SignalCause;

std::string Signal(const qd::SignalFacts& f) {
    char buf[qd::kCrashTextSize];
    const std::size_t n = qd::FormatSignalText(buf, sizeof buf, f);
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

TEST(CrashText, SignalsByNameCauseAndAddress) {
    const struct {
        qd::SignalFacts facts;
        const char* text;
    } cases[] = {
        {{CrashSignal::kSegv, 11, SignalCause::kAddressNotMapped, 0, true, 0},
         "SIGSEGV (address not mapped) at 0x0"},
        {{CrashSignal::kSegv, 11, SignalCause::kInvalidPermissions, 0, true, 0x7ffe1000},
         "SIGSEGV (invalid permissions) at 0x7ffe1000"},
        {{CrashSignal::kFpe, 8, SignalCause::kIntegerDivide, 0, true, 0x401136},
         "SIGFPE (integer divide by zero) at 0x401136"},
        {{CrashSignal::kBus, 7, SignalCause::kMisaligned, 0, true, 0xfffffffffffffff1ull},
         "SIGBUS (invalid address alignment) at 0xfffffffffffffff1"},
        {{CrashSignal::kAbrt, 6, SignalCause::kRaisedByItself, 4711, false, 0},
         "SIGABRT (raised by the process itself)"},
        {{CrashSignal::kSegv, 11, SignalCause::kSentByProcess, 4711, false, 0},
         "SIGSEGV (sent by process 4711)"},
        {{CrashSignal::kSegv, 11, SignalCause::kSentByKernel, 0, false, 0},
         "SIGSEGV (sent by the kernel)"},
        // A code the table does not know says no cause; a signal it does not name, its number.
        {{CrashSignal::kIll, 4, SignalCause::kUnknown, 0, true, 0x10}, "SIGILL at 0x10"},
        {{CrashSignal::kOther, 31, SignalCause::kUnknown, 0, false, 0}, "signal 31"},
    };
    for (const auto& c : cases) EXPECT_EQ(Signal(c.facts), c.text);
}

std::string Exception(const qd::ExceptionFacts& f) {
    char buf[qd::kCrashTextSize];
    qd::FormatExceptionText(buf, sizeof buf, f);
    return buf;
}

TEST(CrashText, ExceptionsByNameCodeAndAccess) {
    const struct {
        qd::ExceptionFacts facts;
        const char* text;
    } cases[] = {
        {{0xC0000005u, 0x401000, 2, {1, 0, 0}, 8},
         "EXCEPTION_ACCESS_VIOLATION (0xC0000005) writing 0x00000000"},
        {{0xC0000005u, 0x401000, 2, {0, 0x1234, 0}, 8},
         "EXCEPTION_ACCESS_VIOLATION (0xC0000005) reading 0x00001234"},
        {{0xC0000005u, 0x401000, 2, {8, 0x7ffe0000, 0}, 8},
         "EXCEPTION_ACCESS_VIOLATION (0xC0000005) executing 0x7ffe0000"},
        // Without its parameters, or with an access the table does not know: where it was.
        {{0xC0000005u, 0x401000, 0, {0, 0, 0}, 8},
         "EXCEPTION_ACCESS_VIOLATION (0xC0000005) at 0x00401000"},
        {{0xC0000005u, 0x401000, 2, {3, 0, 0}, 8},
         "EXCEPTION_ACCESS_VIOLATION (0xC0000005) at 0x00401000"},
        {{0xC00000FDu, 0x4015a2, 2, {1, 0x32000, 0}, 8},
         "EXCEPTION_STACK_OVERFLOW (0xC00000FD) at 0x004015a2"},
        {{0xC0000094u, 0x4011f0, 0, {0, 0, 0}, 8},
         "EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094) at 0x004011f0"},
        {{0xE06D7363u, 0x7c812afb, 3, {0x19930520, 0, 0}, 8}, "exception 0xE06D7363 at 0x7c812afb"},
        {{0xC0000006u, 0x10000, 3, {0, 0x5000, 0xC000009C}, 16},
         "EXCEPTION_IN_PAGE_ERROR (0xC0000006) reading 0x0000000000005000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Exception(c.facts), c.text);
}

TEST(CrashText, UncaughtExceptionsByTypeAndWhat) {
    char buf[qd::kCrashTextSize];
    qd::FormatUncaughtText(buf, sizeof buf, "std::runtime_error", "no such file");
    EXPECT_STREQ(buf, "uncaught std::runtime_error: no such file");
    qd::FormatUncaughtText(buf, sizeof buf, "int", nullptr);
    EXPECT_STREQ(buf, "uncaught int");
    qd::FormatUncaughtText(buf, sizeof buf, nullptr, nullptr);
    EXPECT_STREQ(buf, "uncaught exception of unknown type");
}

TEST(CrashText, TheMinidumpIsNamedOrItsErrorTold) {
    char buf[qd::kCrashTextSize] = "EXCEPTION_BREAKPOINT (0x80000003) at 0x00401000";
    std::size_t n = std::strlen(buf);
    n = qd::AppendDumpNote(buf, sizeof buf, n, "C:\\app\\QDDIAGNOSTIC.DMP", true, 0);
    EXPECT_STREQ(buf,
                 "EXCEPTION_BREAKPOINT (0x80000003) at 0x00401000; minidump "
                 "C:\\app\\QDDIAGNOSTIC.DMP");
    EXPECT_EQ(n, std::strlen(buf));
    char other[64] = "SIGSEGV";
    qd::AppendDumpNote(other, sizeof other, 7, "", false, 5);
    EXPECT_STREQ(other, "SIGSEGV; no minidump (error 5)");
}

// A text that does not fit is cut to the buffer and stays terminated, whatever cuts it: a long
// what(), a long path.
TEST(CrashText, EveryTextIsCutToItsBuffer) {
    const std::string what(2000, 'w');
    char small[32];
    EXPECT_EQ(qd::FormatUncaughtText(small, sizeof small, "std::logic_error", what.c_str()), 31u);
    EXPECT_EQ(std::string(small), "uncaught std::logic_error: wwww");
    EXPECT_EQ(qd::FormatSignalText(
                  small, 8, {CrashSignal::kSegv, 11, SignalCause::kAddressNotMapped, 0, true, 0}),
              7u);
    EXPECT_STREQ(small, "SIGSEGV");
    std::snprintf(small, sizeof small, "EXCEPTION");
    EXPECT_EQ(qd::AppendDumpNote(small, sizeof small, 9, what.c_str(), true, 0), 31u);
    EXPECT_EQ(std::string(small), "EXCEPTION; minidump wwwwwwwwwww");
}

}  // namespace
