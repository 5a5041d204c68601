// Fuzzes the log line as the library builds it (MakeLineTail, FormatLineTail, PutLineHead) with
// fuzzed fields and buffer sizes, and reads every whole line back with the library's parser.
// Invariants: the tail never leaves its buffer, is terminated and ends with the newline; a tail
// that fits is exactly the log's format, with every LF of the path and the text stored as the
// newline, and LineTailLength is its length; a tail that does not fit is its beginning, cut to
// the buffer, plus the newline; the head fills no more than the room kept for it; a whole line
// whose path and text hold no LF parses back to its kind and counter, and one whose path holds
// no ", line " as well to the same path, line and text. The text of an appended start's notice
// is read from any text without harm, and one written reads back to its process and program.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "QDDebugApi.h"
#include "formats/log_line.h"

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

// The tail as the log's format defines it.
std::string ExpectedTail(const char* path, int line, const char* text, const char* newline) {
    std::string out = ", " + Stored(path != nullptr ? path : "(null)", newline) + ", line " +
                      std::to_string(line);
    if (text != nullptr) out += ". MESSAGE: " + Stored(text, newline);
    return out + newline;
}

// The head as the log's format defines it.
std::string ExpectedHead(int kind, int counter) {
    char number[32];
    std::snprintf(number, sizeof number, counter < 10000 ? "% 4d" : "%d", counter);
    return std::string("02/09/10 11:00:38 ") + qd::KindWord(kind) + " " + number;
}

// Whether the path could be mistaken for one that ends earlier: it holds ", line " followed by
// a number, which the parser takes for the line field when the end or ". MESSAGE: " follows.
bool PathMayEndEarly(const std::string& path) { return path.find(", line ") != std::string::npos; }

// A whole line read back: its fields are the ones it was written from.
void CheckReadsBack(const std::string& line, int kind, int counter, const char* path, int number,
                    const char* text, const char* newline) {
    std::string_view rest = line;
    std::string_view first;
    Check(qd::TakeLogLine(&rest, &first), "a whole line ends with its newline");
    if (!rest.empty()) return;  // an LF in the path or the text goes on over further lines
    qd::LogLineFields f{};
    Check(qd::ParseLogLine(first, &f), "a written line parses");
    const int wordKind = kind == KIND_CRITICAL || kind == KIND_TRACE ? kind : KIND_ASSERT;
    Check(f.kind == wordKind && f.counter == counter, "the kind and counter read back");
    Check(f.date == "02/09/10" && f.time == "11:00:38", "the date and time read back");
    const std::string shownPath = path != nullptr ? path : "(null)";
    if (PathMayEndEarly(shownPath)) return;
    Check(f.path == shownPath && f.line == number, "the path and line read back");
    Check(f.hasText == (text != nullptr), "a text is there when there was one");
    if (text == nullptr) return;
    // A reader takes one CR before each LF away, the CR of a CR LF newline: where the newline is
    // LF alone, a CR that ends the text goes with it.
    std::string expected = text;
    if (std::strcmp(newline, "\n") == 0 && !expected.empty() && expected.back() == '\r')
        expected.pop_back();
    Check(f.text == expected, "the text reads back");
}

// A run's notice text: any text is read without harm; one that was written reads back to the
// process and the program it was written from.
void CheckRunText(unsigned long processId, const std::string& program, const std::string& any) {
    unsigned long id = 0;
    std::string_view named;
    if (qd::ParseRunText(any, &id, &named))
        Check(named.data() >= any.data() && named.data() + named.size() <= any.data() + any.size(),
              "the program is a view into the text");
    char buf[600];
    const std::size_t n = qd::FormatRunText(buf, sizeof buf, processId, program.c_str());
    Check(n < sizeof buf && buf[n] == '\0', "the run's text is terminated in its buffer");
    const std::string whole = std::string(program.c_str());  // to the first NUL, as written
    if (n + 1 == sizeof buf) return;                         // cut
    Check(qd::ParseRunText(std::string_view(buf, n), &id, &named), "a run's text reads back");
    Check(id == processId && named == whole, "its process and program read back");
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

    const qd::LineTail tail = qd::MakeLineTail(path, line, text, newline);
    const std::string whole = ExpectedTail(path, line, text, newline);
    Check(qd::LineTailLength(tail) == whole.size(), "LineTailLength is the tail's length");

    // Exactly bufSize bytes, so that the sanitizer sees any byte written past the end.
    std::unique_ptr<char[]> buf(new char[bufSize]);
    const std::size_t n = qd::FormatLineTail(buf.get(), bufSize, tail);
    const std::size_t nl = std::strlen(newline);
    if (bufSize <= nl) {
        Check(n == 0 && (bufSize == 0 || buf[0] == '\0'), "no room: an empty text");
    } else {
        Check(n < bufSize && buf[n] == '\0' && std::strlen(buf.get()) == n,
              "terminated in its buffer");
        Check(n >= nl && std::memcmp(buf.get() + n - nl, newline, nl) == 0,
              "ends with the newline");
        if (whole.size() < bufSize) {
            Check(std::string(buf.get(), n) == whole, "a tail that fits is whole");
        } else {
            Check(n == bufSize - 1, "a cut tail fills the buffer");
            Check(std::string(buf.get(), n) == whole.substr(0, n - nl) + newline,
                  "a cut tail is the tail's beginning and the newline");
        }
    }

    // The whole line, the head put into exactly the room kept for it, and read back.
    std::unique_ptr<char[]> lineBuf(new char[qd::kLineHeadRoom + whole.size() + 1]);
    char* const tailStart = lineBuf.get() + qd::kLineHeadRoom;
    const std::size_t tailLength = qd::FormatLineTail(tailStart, whole.size() + 1, tail);
    const char* start = qd::PutLineHead(tailStart, "02/09/10", "11:00:38", kind, counter);
    Check(start >= lineBuf.get(), "the head fits its room");
    const std::string written(start, static_cast<std::size_t>(tailStart + tailLength - start));
    Check(written == ExpectedHead(kind, counter) + whole, "the line is the head and the tail");
    CheckReadsBack(written, kind, counter, path, line, text, newline);
    CheckRunText(static_cast<unsigned long>(static_cast<unsigned>(counter)) * 3u, pathText,
                 textText);
    return 0;
}
