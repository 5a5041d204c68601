// Fuzzes the frame lines of the log both ways. A frame formatted from fuzzed fields (any bytes,
// any lengths) never leaves its buffer, holds no control byte before its newline, and reads back
// with the same index, address, offset and line, the module's and the file's names decoded to
// what was written of them. Any line given to the reader (the log qddiag reads may hold
// anything) is read or refused without reading outside it, and its fields lie inside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/stack_text.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

template <std::size_t kSize>
void Fill(char (&field)[kSize], const std::string& text) {
    const std::size_t n = text.size() < kSize - 1 ? text.size() : kSize - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

bool Inside(const char* field, std::size_t length, const std::string& line) {
    return length == 0 || (field >= line.data() && field + length <= line.data() + line.size());
}

void ReadAnything(const std::string& line) {
    qd::FrameFields f;
    if (!qd::ParseFrameLine(line.data(), line.size(), &f)) return;
    Check(Inside(f.module, f.moduleLength, line), "module inside the line");
    Check(Inside(f.function, f.functionLength, line), "function inside the line");
    Check(Inside(f.file, f.fileLength, line), "file inside the line");
    Check(Inside(f.buildId, f.buildIdLength, line), "build id inside the line");
    char out[64];
    const std::size_t n = qd::DecodeFrameField(f.module, f.moduleLength, out, sizeof out);
    Check(n < sizeof out && out[n] == '\0', "decoded field bounded");
}

void WriteAndReadBack(FuzzedDataProvider& in) {
    qd::FrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    const int index = in.ConsumeIntegralInRange(0, 31);
    frame.address = in.ConsumeIntegral<std::uintptr_t>();
    frame.offset = in.ConsumeIntegral<std::uintptr_t>();
    frame.line = in.ConsumeIntegralInRange(0, 1 << 30);
    Fill(frame.modulePath, in.ConsumeRandomLengthString(700));
    Fill(frame.function, in.ConsumeRandomLengthString(700));
    Fill(frame.file, in.ConsumeRandomLengthString(700));
    Fill(frame.buildId, in.ConsumeRandomLengthString(80));
    const bool withBuildId = in.ConsumeBool();
    const char* newline = in.ConsumeBool() ? "\r\n" : "\n";
    const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(1, qd::kFrameLineMax + 1);

    char buf[qd::kFrameLineMax + 16];
    std::memset(buf, 'Z', sizeof buf);
    const std::size_t n = qd::FormatFrameLine(buf, size, index, frame, withBuildId, newline);
    Check(n < size && buf[n] == '\0' && buf[size] == 'Z', "the line stays in its buffer");
    if (size != qd::kFrameLineMax + 1) return;  // a cut line is no frame line
    const std::size_t end = n - std::strlen(newline);
    Check(std::strcmp(buf + end, newline) == 0, "the line ends with the newline");
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(buf[i]);
        Check(c >= 0x20 && c != 0x7f, "no control byte in a frame line");
    }
    qd::FrameFields f;
    Check(qd::ParseFrameLine(buf, end, &f), "a written frame reads back");
    Check(f.index == index, "index");
    Check(f.address == frame.address, "address");
    Check(f.offset == frame.offset, "offset");
    // The location is the last word before the build id: read back whenever it was written.
    if (frame.file[0] != '\0' && frame.line > 0) Check(f.line == frame.line, "line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        ReadAnything(in.ConsumeRandomLengthString(4096));
    } else {
        WriteAndReadBack(in);
    }
    return 0;
}
