// Fuzzes the box's bounded shape. An expression of any bytes, shaped into any room, stays in the
// room and terminated, in at most six lines of at most 80 bytes (the first shorter by what
// stands before it); a function's name of any bytes,
// shortened to any width or copied into a frame's buffer, stays within them without a control
// byte; a box frame is one line of at most 80 characters and its LF; and the frame lines below
// the box's text, with the count of the ones left out, never leave the box's buffer and end in
// whole lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/box_text.h"
#include "formats/function_name.h"
#include "formats/stack_text.h"
#include "output/stack_lines.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool NoControls(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

void ShapeExpression(FuzzedDataProvider& in) {
    const std::string text = in.ConsumeRandomLengthString(3000);
    const std::size_t firstUsed = in.ConsumeIntegralInRange<std::size_t>(0, 100);
    const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(1, qd::kBoxExpressionRoom);
    std::vector<char> out(size + 1, 'X');
    const std::size_t n = qd::ShapeBoxExpression(text.c_str(), firstUsed, out.data(), size);
    Check(n < size && out[n] == '\0' && out[size] == 'X', "the shape stays in its room");
    Check(std::strlen(out.data()) == n, "the shape's length");
    const std::size_t first =
        firstUsed < qd::kBoxLineMax / 2 ? qd::kBoxLineMax - firstUsed : qd::kBoxLineMax / 2;
    // The lines, a last line break ending the last one.
    const std::size_t shown = n > 0 && out[n - 1] == '\n' ? n - 1 : n;
    std::size_t lines = 0;
    for (std::size_t start = 0; start <= shown; ++lines) {
        const void* nl = std::memchr(out.data() + start, '\n', shown - start);
        const std::size_t end =
            nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - out.data())
                          : shown;
        Check(end - start <= (lines == 0 ? first : qd::kBoxLineMax), "a line within its width");
        start = end + 1;
    }
    Check(lines <= qd::kBoxExpressionLines, "six lines at most");
}

void FunctionNames(FuzzedDataProvider& in) {
    const std::string name = in.ConsumeRandomLengthString(3000);
    const std::size_t max = in.ConsumeIntegralInRange<std::size_t>(0, 600);
    const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(1, 700);
    std::vector<char> out(size + 1, 'X');
    std::size_t n = qd::ShortenFunctionName(name.c_str(), max, out.data(), size);
    Check(n < size && out[n] == '\0' && out[size] == 'X', "a shortened name stays in its room");
    Check(n <= (max < 3 ? 3 : max), "a shortened name within its width");
    Check(NoControls(out.data(), n), "no control byte in a shortened name");

    const std::size_t frame = in.ConsumeIntegralInRange<std::size_t>(4, 700);
    std::vector<char> copy(frame + 1, 'X');
    n = qd::CopyFunctionName(name.c_str(), copy.data(), frame);
    Check(n < frame && copy[n] == '\0' && copy[frame] == 'X', "a copied name stays in the frame");
    // The name as the frame has it: up to its first NUL.
    const std::size_t length = std::strlen(name.c_str());
    if (length < frame)
        Check(std::memcmp(copy.data(), name.c_str(), length + 1) == 0,
              "a name that fits is copied as it is");
}

template <std::size_t kSize>
void Fill(char (&field)[kSize], const std::string& text) {
    const std::size_t n = text.size() < kSize - 1 ? text.size() : kSize - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void BoxFrames(FuzzedDataProvider& in) {
    const int count = in.ConsumeIntegralInRange(0, qd::platform::kMaxStackFrames);
    std::string lines;
    for (int i = 0; i < count && i < qd::kBoxFrames; ++i) {
        qd::FrameInfo frame;
        std::memset(&frame, 0, sizeof frame);
        frame.offset = in.ConsumeIntegral<std::uintptr_t>();
        frame.line = in.ConsumeIntegralInRange(0, 1 << 30);
        Fill(frame.modulePath, in.ConsumeRandomLengthString(600));
        Fill(frame.function, in.ConsumeRandomLengthString(600));
        Fill(frame.file, in.ConsumeRandomLengthString(600));
        char line[qd::kBoxFrameLineMax + 2];
        const std::size_t n = qd::FormatBoxFrame(line, sizeof line, i, frame);
        Check(n <= qd::kBoxFrameLineMax + 1 && line[n] == '\0', "a box frame within its width");
        Check(n > 0 && line[n - 1] == '\n' && NoControls(line, n - 1), "one line, no controls");
        lines.append(line, n);
    }
    const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(1, 2000);
    const std::size_t used = in.ConsumeIntegralInRange<std::size_t>(0, size - 1);
    std::vector<char> box(size + 1, 'X');
    std::memset(box.data(), 't', used);
    box[used] = '\0';
    qd::AppendStackToBox({lines.data(), lines.size(), count, in.ConsumeBool()}, box.data(), size,
                         used);
    const std::size_t length = std::strlen(box.data());
    Check(length < size && box[size] == 'X', "the stack stays in the box's buffer");
    Check(length == used || box[length - 1] == '\n', "whole lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: ShapeExpression(in); break;
        case 1: FunctionNames(in); break;
        default: BoxFrames(in); break;
    }
    return 0;
}
