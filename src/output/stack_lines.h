// A captured call stack described into text, once for every output: the frame lines that
// follow a message in the log, and the first frames below the text of the box. The formats are
// stack_text.h's; this part asks the platform what each frame is (platform::DescribeStack),
// which may read the modules' symbol information from their files, so it is never called under
// the log guard.
#ifndef QD_OUTPUT_STACK_LINES_H
#define QD_OUTPUT_STACK_LINES_H

#include <cstddef>

#include "platform/platform.h"

namespace qd {

// The room the log's frame lines of every frame of the stack take, terminator included.
std::size_t StackLinesRoom(const platform::CallStack& stack);
// The room the box's frame lines (the first kBoxFrames) take, terminator included.
std::size_t BoxLinesRoom(const platform::CallStack& stack);

// Where DescribeFrames writes, and how much it wrote there.
struct FrameRooms {
    char* log;
    std::size_t logSize;
    char* box;
    std::size_t boxSize;
};
struct FramesWritten {
    std::size_t log;
    std::size_t box;
};

// Describes the stack once and writes into each room its whole lines, every one ending in its
// newline, a room of size 0 taking nothing: in log the log's frame lines (the build id on the
// first frame of each module; lines end in newline), in box the box's lines of the first
// kBoxFrames frames (ending in LF). A line that would not fit is left out with the ones after
// it. Both rooms are terminated; returns the lengths written.
FramesWritten DescribeFrames(const platform::CallStack& stack, const FrameRooms& rooms,
                             const char* newline);

// The log's frame lines of a crash's stack, as DescribeFrames writes them into its log room,
// described with what can be had without a lock or an allocation (platform::DescribeCrashStack):
// for the crash record, in a process that may hold every lock. With exactPlace the first frame is
// where the thread failed, not a return address. Returns the length written; buf is terminated.
std::size_t FormatCrashStackLines(const platform::CallStack& stack, bool exactPlace, char* buf,
                                  std::size_t size, const char* newline);

// The box's frame lines of a message below the box's text: as DescribeFrames wrote them, and
// how many frames the stack has, of which the lines show the first.
struct BoxStack {
    const char* lines;
    std::size_t length;
    int frames;  // frames in the stack
    bool inLog;  // the message is logged, with every frame of its stack
};

// Appends the stack below the box's text (used characters of buf, which holds size bytes):
// kBoxStackHeading, the frame lines, and, when they show fewer frames than the stack has, the
// line that counts the ones left out (FormatMoreFrames, "in the log" where they are). Whole
// lines only: a frame line that would leave no room for that last line is left out and counted
// in it, and without room for the heading and that line nothing is appended; buf stays
// terminated.
void AppendStackToBox(const BoxStack& stack, char* buf, std::size_t size, std::size_t used);

}  // namespace qd

#endif
