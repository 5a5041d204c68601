// The frames of a captured stack, described one by one by the platform and written as the
// log's frame lines or the box's frame lines.
#include "output/stack_lines.h"

#include <cstdint>
#include <cstring>

#include "formats/stack_text.h"

namespace qd {

namespace {

std::uint64_t PathHash(const char* path) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p)
        h = (h ^ *p) * 1099511628211ull;
    return h;
}

// Whole lines appended into a fixed room that keeps one byte for the terminator.
struct Lines {
    char* at;
    std::size_t left;  // bytes left, the terminator's included
    bool full;         // a line did not fit: the ones after it are left out too
};

Lines RoomAt(char* at, std::size_t left) { return Lines{at, left, false}; }

void Put(Lines& out, const char* line, std::size_t n) {
    if (out.full || n >= out.left) {
        out.full = true;
        return;
    }
    std::memcpy(out.at, line, n + 1);
    out.at += n;
    out.left -= n;
}

struct StackLines {
    Lines out;
    const char* newline;
    int modules;
    std::uint64_t seen[platform::kMaxStackFrames];
};

// Whether the frame is the first of its module in this stack (and remembers it).
bool FirstOfModule(StackLines& s, const char* path) {
    const std::uint64_t h = PathHash(path);
    for (int i = 0; i < s.modules; ++i)
        if (s.seen[i] == h) return false;
    if (s.modules < platform::kMaxStackFrames) s.seen[s.modules++] = h;
    return true;
}

void PutStackLine(int index, const platform::FrameInfo& frame, void* context) {
    auto& s = *static_cast<StackLines*>(context);
    if (s.out.full) return;
    char line[kFrameLineMax + 1];
    const bool first = FirstOfModule(s, frame.modulePath);
    Put(s.out, line, FormatFrameLine(line, sizeof line, index, frame, first, s.newline));
}

void PutBoxLine(int index, const platform::FrameInfo& frame, void* context) {
    auto& out = *static_cast<Lines*>(context);
    if (index >= kBoxFrames) return;
    char line[kFrameLineMax + 1];
    Put(out, line, FormatBoxFrame(line, sizeof line, index, frame));
}

}  // namespace

std::size_t StackLinesRoom(const platform::CallStack& stack) {
    return static_cast<std::size_t>(stack.count > 0 ? stack.count : 0) * kFrameLineMax + 1;
}

std::size_t FormatStackLines(const platform::CallStack& stack, char* buf, std::size_t size,
                             const char* newline) {
    if (size == 0) return 0;
    buf[0] = '\0';
    StackLines s{RoomAt(buf, size), newline, 0, {}};
    platform::DescribeStack(stack, &PutStackLine, &s);
    return static_cast<std::size_t>(s.out.at - buf);
}

std::size_t FormatCrashStackLines(const platform::CallStack& stack, bool exactPlace, char* buf,
                                  std::size_t size, const char* newline) {
    if (size == 0) return 0;
    buf[0] = '\0';
    StackLines s{RoomAt(buf, size), newline, 0, {}};
    platform::DescribeCrashStack(stack, exactPlace, &PutStackLine, &s);
    return static_cast<std::size_t>(s.out.at - buf);
}

void AppendStackToBox(const platform::CallStack& stack, char* buf, std::size_t size,
                      std::size_t used) {
    if (stack.count <= 0 || used >= size) return;
    Lines out = RoomAt(buf + used, size - used);
    Put(out, kBoxStackHeading, sizeof kBoxStackHeading - 1);
    if (out.full) return;
    platform::DescribeStack(stack, &PutBoxLine, &out);
}

}  // namespace qd
