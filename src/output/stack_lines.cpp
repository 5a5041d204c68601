// The frames of a captured stack, described one by one by the platform and written as the
// log's frame lines and the box's frame lines in the same pass.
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

Lines RoomAt(char* at, std::size_t left) {
    if (left > 0) at[0] = '\0';
    return Lines{at, left, left == 0};
}

void Put(Lines& out, const char* line, std::size_t n) {
    if (out.full || n >= out.left) {
        out.full = true;
        return;
    }
    std::memcpy(out.at, line, n);
    out.at += n;
    out.at[0] = '\0';
    out.left -= n;
}

struct Described {
    Lines log;
    Lines box;
    const char* newline;
    int modules;
    std::uint64_t seen[platform::kMaxStackFrames];
};

// Whether the frame is the first of its module in this stack (and remembers it).
bool FirstOfModule(Described& d, const char* path) {
    const std::uint64_t h = PathHash(path);
    for (int i = 0; i < d.modules; ++i)
        if (d.seen[i] == h) return false;
    if (d.modules < platform::kMaxStackFrames) d.seen[d.modules++] = h;
    return true;
}

void PutFrame(int index, const platform::FrameInfo& frame, void* context) {
    auto& d = *static_cast<Described*>(context);
    char line[kFrameLineMax + 1];
    if (!d.log.full) {
        const bool first = FirstOfModule(d, frame.modulePath);
        Put(d.log, line, FormatFrameLine(line, sizeof line, index, frame, first, d.newline));
    }
    if (index < kBoxFrames && !d.box.full)
        Put(d.box, line, FormatBoxFrame(line, sizeof line, index, frame));
}

std::size_t Frames(const platform::CallStack& stack, int most) {
    const int count = stack.count < most ? stack.count : most;
    return static_cast<std::size_t>(count > 0 ? count : 0);
}

}  // namespace

std::size_t StackLinesRoom(const platform::CallStack& stack) {
    return Frames(stack, platform::kMaxStackFrames) * kFrameLineMax + 1;
}

std::size_t BoxLinesRoom(const platform::CallStack& stack) {
    return Frames(stack, kBoxFrames) * kFrameLineMax + 1;
}

FramesWritten DescribeFrames(const platform::CallStack& stack, const FrameRooms& rooms,
                             const char* newline) {
    Described d{RoomAt(rooms.log, rooms.logSize), RoomAt(rooms.box, rooms.boxSize), newline, 0, {}};
    if (!d.log.full || !d.box.full) platform::DescribeStack(stack, &PutFrame, &d);
    return FramesWritten{static_cast<std::size_t>(d.log.at - rooms.log),
                         static_cast<std::size_t>(d.box.at - rooms.box)};
}

std::size_t FormatCrashStackLines(const platform::CallStack& stack, bool exactPlace, char* buf,
                                  std::size_t size, const char* newline) {
    Described d{RoomAt(buf, size), RoomAt(nullptr, 0), newline, 0, {}};
    if (!d.log.full) platform::DescribeCrashStack(stack, exactPlace, &PutFrame, &d);
    return static_cast<std::size_t>(d.log.at - buf);
}

void AppendStackToBox(const BoxStack& stack, char* buf, std::size_t size, std::size_t used) {
    char more[kBoxFrameLineMax + 2];
    // Without room for the heading and the count, the box shows no stack.
    if (used >= size || size - used <= sizeof kBoxStackHeading + sizeof more) return;
    Lines out = RoomAt(buf + used, size - used);
    Put(out, kBoxStackHeading, sizeof kBoxStackHeading - 1);
    int shown = 0;
    const char* const end = stack.lines + stack.length;
    for (const char* at = stack.lines; at < end && !out.full;) {
        const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        const char* next = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
        const std::size_t n = static_cast<std::size_t>(next - at);
        // Room for the count of the frames after this one, should there be any.
        const std::size_t keep = shown + 1 < stack.frames ? sizeof more : 0;
        if (n + keep >= out.left) break;
        Put(out, at, n);
        ++shown;
        at = next;
    }
    if (stack.frames > shown) {
        Put(out, more, FormatMoreFrames(more, sizeof more, stack.frames - shown, stack.inLog));
    }
}

}  // namespace qd
