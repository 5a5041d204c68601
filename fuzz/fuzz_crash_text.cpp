// Fuzzes the texts of a crash record. Whatever the facts (any signal, cause, code, parameters,
// address widths, any type and what() of any bytes and length) and whatever the buffer's size,
// a text never leaves its buffer, is terminated where its returned length says, and starts with
// what it names (a signal's name or number, an exception's name or "exception", "uncaught ");
// the minidump's note only adds to the text before it. Any text read back as a record's
// (CrashTextNamesFault) is read without reading outside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/crash_text.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The text written into a buffer of exactly size bytes, with a canary after it.
void CheckWritten(const std::vector<char>& buf, std::size_t size, std::size_t n) {
    Check(n < size, "the length leaves room for the terminator");
    Check(buf[n] == '\0' && std::strlen(buf.data()) == n, "terminated where the length says");
    Check(buf[size] == '\x5a', "nothing written past the buffer");
}

bool StartsWith(const char* text, const char* start) {
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

void Signal(FuzzedDataProvider& in, std::vector<char>& buf, std::size_t size) {
    qd::SignalFacts f{};
    f.signal = static_cast<qd::CrashSignal>(in.ConsumeIntegralInRange<int>(0, 5));
    f.number = in.ConsumeIntegral<int>();
    f.cause = static_cast<qd::SignalCause>(
        in.ConsumeIntegralInRange<int>(0, static_cast<int>(qd::SignalCause::kSentByKernel)));
    f.sender = in.ConsumeIntegral<unsigned long>();
    f.hasAddress = in.ConsumeBool();
    f.address = in.ConsumeIntegral<std::uint64_t>();
    const std::size_t n = qd::FormatSignalText(buf.data(), size, f);
    CheckWritten(buf, size, n);
    if (size > 8)
        Check(StartsWith(buf.data(), "SIG") || StartsWith(buf.data(), "signal "),
              "a signal's text starts with its name or number");
}

void Exception(FuzzedDataProvider& in, std::vector<char>& buf, std::size_t size) {
    qd::ExceptionFacts f{};
    f.code = in.ConsumeIntegral<std::uint32_t>();
    f.address = in.ConsumeIntegral<std::uint64_t>();
    f.parameterCount = in.ConsumeIntegralInRange<unsigned>(0, 15);
    for (std::uint64_t& p : f.parameters) p = in.ConsumeIntegral<std::uint64_t>();
    f.addressDigits = in.ConsumeIntegralInRange<int>(-4, 40);
    const std::size_t n = qd::FormatExceptionText(buf.data(), size, f);
    CheckWritten(buf, size, n);
    if (size > 10)
        Check(StartsWith(buf.data(), "EXCEPTION_") || StartsWith(buf.data(), "STATUS_") ||
                  StartsWith(buf.data(), "exception "),
              "an exception's text starts with its name");
}

void Uncaught(FuzzedDataProvider& in, std::vector<char>& buf, std::size_t size) {
    const bool typed = in.ConsumeBool();
    const std::string type = in.ConsumeRandomLengthString(600);
    const bool hasWhat = in.ConsumeBool();
    const std::string what = in.ConsumeRandomLengthString(2000);
    const std::size_t n = qd::FormatUncaughtText(buf.data(), size, typed ? type.c_str() : nullptr,
                                                 hasWhat ? what.c_str() : nullptr);
    CheckWritten(buf, size, n);
    if (size > 9) Check(StartsWith(buf.data(), "uncaught "), "it says the exception was uncaught");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
    FuzzedDataProvider in(data, length);
    const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(1, qd::kCrashTextSize);
    std::vector<char> buf(size + 1, '\x5a');
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: Signal(in, buf, size); break;
        case 1: Exception(in, buf, size); break;
        default: Uncaught(in, buf, size); break;
    }
    // The minidump's note after whatever text is there, kept as it was.
    const std::string before(buf.data());
    const std::string path = in.ConsumeRandomLengthString(400);
    const std::size_t n = qd::AppendDumpNote(buf.data(), size, before.size(), path.c_str(),
                                             in.ConsumeBool(), in.ConsumeIntegral<unsigned long>());
    CheckWritten(buf, size, n);
    Check(std::strncmp(buf.data(), before.c_str(), before.size()) == 0, "the note only adds");
    // Any text read back as a record's.
    const std::string text = in.ConsumeRemainingBytesAsString();
    qd::CrashTextNamesFault(text);
    return 0;
}
