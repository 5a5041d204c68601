// A captured call stack described into text: the frame lines that follow a message in the log,
// and the first frames below the text of the box. The formats are stack_text.h's; this part
// asks the platform what each frame is (platform::DescribeStack), which may read the modules'
// symbol information from their files, so it is never called under the log guard.
#ifndef QD_OUTPUT_STACK_LINES_H
#define QD_OUTPUT_STACK_LINES_H

#include <cstddef>

#include "platform/platform.h"

namespace qd {

// The room FormatStackLines needs for every frame of the stack, terminator included.
std::size_t StackLinesRoom(const platform::CallStack& stack);

// Describes the stack and writes its frame lines into buf, every line whole and ending in
// newline, the build id on the first frame of each module: a line that would not fit is left
// out with the ones after it. Returns the length written; buf is terminated.
std::size_t FormatStackLines(const platform::CallStack& stack, char* buf, std::size_t size,
                             const char* newline);

// The same for a crash's stack, described with what can be had without a lock or an
// allocation (platform::DescribeCrashStack): for the crash record, in a process that may hold
// every lock. With exactPlace the first frame is where the thread failed, not a return address.
std::size_t FormatCrashStackLines(const platform::CallStack& stack, bool exactPlace, char* buf,
                                  std::size_t size, const char* newline);

// Appends the first kBoxFrames frames of the stack below the box's text (used characters of
// buf, which holds size bytes): kBoxStackHeading, then a line a frame (FormatBoxFrame). Whole
// lines only: whatever does not fit is left out; buf stays terminated.
void AppendStackToBox(const platform::CallStack& stack, char* buf, std::size_t size,
                      std::size_t used);

}  // namespace qd

#endif
