// A message's record and its bytes: the line built once, its frames described once, in
// storage sized once.
#include "output/message.h"

#include <new>

#include "formats/log_line.h"
#include "output/stack_lines.h"

namespace qd {

void MessageBytes::Build(const Message& m) {
    const LineTail tail = MakeLineTail(m.path, m.line, m.text, platform::kTextNewline);
    const platform::CallStack* stack = m.stack;
    const std::size_t logRoom = stack != nullptr ? StackLinesRoom(*stack) : 0;
    const std::size_t boxRoom = stack != nullptr ? BoxLinesRoom(*stack) : 0;
    const std::size_t need = kLineHeadRoom + LineTailLength(tail) + 1 + logRoom + boxRoom;
    char* buf = own_;
    std::size_t size = kOwnSize;
    if (need > size) {
        heap_.reset(new (std::nothrow) char[need]);
        if (heap_ != nullptr) {
            buf = heap_.get();
            size = need;
        }
    }
    line_ = buf + kLineHeadRoom;
    const std::size_t room = size - kLineHeadRoom;
    tailLength_ = FormatLineTail(line_, room, tail);
    framesLength_ = 0;
    box_ = "";
    boxLength_ = 0;
    if (stack == nullptr) return;
    // The log's frame lines follow the tail; the box's come after the room the log's may take,
    // and get what is left when the storage could not grow.
    char* const frames = line_ + tailLength_;
    const std::size_t left = room - tailLength_;
    const std::size_t logSize = logRoom < left ? logRoom : left;
    char* const box = frames + logSize;
    const FramesWritten written =
        DescribeFrames(*stack, {frames, logSize, box, left - logSize}, platform::kTextNewline);
    framesLength_ = written.log;
    if (written.box > 0) {
        box_ = box;
        boxLength_ = written.box;
    }
}

void MessageBytes::BuildForCrash(const Message& m, bool exactPlace, char* storage,
                                 std::size_t size) {
    line_ = storage + kLineHeadRoom;
    const std::size_t room = size - kLineHeadRoom;
    tailLength_ =
        FormatLineTail(line_, room, MakeLineTail(m.path, m.line, m.text, platform::kTextNewline));
    framesLength_ = m.stack == nullptr
                        ? 0
                        : FormatCrashStackLines(*m.stack, exactPlace, line_ + tailLength_,
                                                room - tailLength_, platform::kTextNewline);
    box_ = "";
    boxLength_ = 0;
}

MessageRecord::MessageRecord(const char* path, int line, const char* text, int kind, bool notice)
    : message_{path, line, text, kind, notice, nullptr, nullptr, 0, {"", "", 0}} {
    stack_.count = 0;
}

Message& MessageRecord::Built(bool withStack) {
    if (built_) return message_;
    built_ = true;
    if (withStack) {
        platform::CaptureStack(&stack_);
        if (stack_.count > 0) message_.stack = &stack_;
    }
    bytes_.Build(message_);
    message_.bytes = &bytes_;
    return message_;
}

}  // namespace qd
