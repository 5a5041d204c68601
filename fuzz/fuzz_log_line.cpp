// Fuzzes the log line format with fuzzed fields and buffer sizes. Invariants: the result never
// leaves its buffer, is terminated and ends with the newline; a line that fits is exactly the
// log's line format, with every LF of the path and the text stored as the newline; a line that
// does not fit is its beginning, cut to the buffer, plus the newline; LogLineLength is never less
// than what the line needs, so a buffer of that size holds it whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "output/log.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A text as a text-mode file stores it: every LF as the newline.
std::string Stored(const char* text, const char* newline) {
    std::string out;
    for (; *text != '\0'; ++text) {
        if (*text == '\n') {
            out += newline;
        } else {
            out += *text;
        }
    }
    return out;
}

// The line as the log's format defines it.
std::string Expected(int kind, int counter, const char* path, int line, const char* text,
                     const char* newline) {
    char number[32];
    std::snprintf(number, sizeof number, counter < 10000 ? "% 4d" : "%d", counter);
    std::string out = std::string("02/09/10 11:00:38 ") + qd::KindWord(kind) + " " + number + ", " +
                      Stored(path != nullptr ? path : "(null)", newline) + ", line " +
                      std::to_string(line);
    if (text != nullptr) out += ". MESSAGE: " + Stored(text, newline);
    return out + newline;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t bufSize = in.ConsumeIntegralInRange<std::size_t>(0, 800);
    const int kind = in.ConsumeIntegral<int>();
    const int counter = in.ConsumeIntegral<int>();
    const int line = in.ConsumeIntegral<int>();
    const bool nullPath = in.ConsumeBool(), nullText = in.ConsumeBool();
    const char* newline = in.ConsumeBool() ? "\r\n" : "\n";
    const std::string pathText = in.ConsumeRandomLengthString(500);
    const std::string textText = in.ConsumeRemainingBytesAsString();
    const char* path = nullPath ? nullptr : pathText.c_str();
    const char* text = nullText ? nullptr : textText.c_str();

    // Exactly bufSize bytes, so that the sanitizer sees any byte written past the end.
    std::unique_ptr<char[]> buf(new char[bufSize]);
    std::size_t n = qd::FormatLogLine(buf.get(), bufSize, "02/09/10", "11:00:38", kind, counter,
                                      path, line, text, newline);
    const std::string whole = Expected(kind, counter, path, line, text, newline);
    const std::size_t nl = std::strlen(newline);
    Check(whole.size() <= qd::LogLineLength(path, text, counter, line, newline),
          "LogLineLength covers the line");
    if (bufSize <= nl) {
        Check(n == 0 && (bufSize == 0 || buf[0] == '\0'), "no room: an empty text");
        return 0;
    }
    Check(n < bufSize && buf[n] == '\0' && std::strlen(buf.get()) == n, "terminated in its buffer");
    Check(n >= nl && std::memcmp(buf.get() + n - nl, newline, nl) == 0, "ends with the newline");
    if (whole.size() < bufSize) {
        Check(std::string(buf.get(), n) == whole, "a line that fits is whole");
    } else {
        Check(n == bufSize - 1, "a cut line fills the buffer");
        Check(std::string(buf.get(), n) == whole.substr(0, n - nl) + newline,
              "a cut line is the line's beginning and the newline");
    }
    return 0;
}
