// One message as every output takes it: the log, the box, the host's notification (and the
// outputs to come, a crash record and the system log). Whoever raises a message builds one
// record for it and hands the same record to each output in turn, as abseil hands a LogEntry
// to every LogSink: no output describes the stack again or reads back what another one wrote.
// The record is no part of the state: it lives on the reporting thread for the one call.
//
// Who fills what:
//  - path, line, text, kind, notice, crash: who raises the message, when it makes the record:
//    core/ dispatch for a client's message, output/ reports for the library's own failure
//    reports, profile/ initialisation for the release-build notice (notice set), output/
//    crash_record for the record of the process's own crash (crash set; its bytes built by
//    MessageBytes::BuildForCrash, and its counter given, since the crashing thread may hold
//    every lock);
//  - stack: MessageRecord::Built, called by that same caller before the first output that
//    writes text (core/ decides for a client's message whether it carries its stack): the raw
//    return addresses, all that a writer with no time to describe them needs;
//  - bytes: MessageRecord::Built, at once after the stack, before any lock of the outputs: the
//    log line but its head (the tail, then the frame lines) and the box's frame lines, the
//    frames described once (platform::DescribeStack), in storage the record owns. Null before;
//  - counter, stamp: the log (output/log.cpp), under the log guard, as it writes the line: the
//    counter and the date, time and second the line carries. Zero and "" before.
#ifndef QD_OUTPUT_MESSAGE_H
#define QD_OUTPUT_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace qd {

class MessageBytes;

// The date, time and second a line is stamped with (platform::LocalDateTime's one reading).
struct LineStamp {
    char date[9];
    char time[9];
    std::int64_t second;
};

struct Message {
    const char* path;
    int line;
    const char* text;
    int kind;
    bool notice;  // the library's release-build notice: the line's word is NOTICE, not the kind's
    const platform::CallStack* stack;  // null: the message carries no stack
    MessageBytes* bytes;
    int counter;
    LineStamp stamp;
    bool crash = false;  // the record of the process's own crash: the word is CRASH (output/log.h)
};

// The bytes built from one message, once, for every output that writes text. The line is laid
// out as the log writes it, so that it leaves in one write without being copied: kLineHeadRoom
// bytes of room for the head (formats/log_line.h), which the log puts in under its guard, then
// the tail, then the frame lines. The box's frame lines (formats/stack_text.h, the first
// kBoxFrames) follow in the same storage. Lines that fit a buffer of the record's own cost no
// allocation; longer ones, and every message with frames, take one block of the heap, sized
// once for the whole; without memory the line is cut to the record's own buffer, and frame
// lines that no longer fit are left out, whole.
class MessageBytes {
public:
    MessageBytes() = default;
    MessageBytes(const MessageBytes&) = delete;
    MessageBytes& operator=(const MessageBytes&) = delete;

    // Builds the bytes of m, describing m.stack when it has one. Needs no lock, and is never
    // called under the log guard (it may read the modules' files).
    void Build(const Message& m);
    // The same for a crash's record, in storage of the caller's (size bytes) rather than the
    // heap: the log's line only, its frames described with what can be had without a lock or an
    // allocation (platform::DescribeCrashStack; with exactPlace the first frame is where the
    // thread failed). A line that does not fit is cut, its frame lines left out whole.
    void BuildForCrash(const Message& m, bool exactPlace, char* storage, std::size_t size);

    // The line's tail, the first byte after the room for the head.
    char* line() { return line_; }
    // The line's length from line(): the message line and the frame lines after it.
    std::size_t lineLength() const { return tailLength_ + framesLength_; }
    // The message line's alone.
    std::size_t tailLength() const { return tailLength_; }
    // The box's frame lines, each ending in LF; empty without frames.
    const char* boxFrames() const { return box_; }
    std::size_t boxFramesLength() const { return boxLength_; }

private:
    // A line without frames up to this long needs no allocation.
    static constexpr std::size_t kOwnSize = 2048;
    char own_[kOwnSize];
    std::unique_ptr<char[]> heap_;
    char* line_ = own_;
    std::size_t tailLength_ = 0;
    std::size_t framesLength_ = 0;
    const char* box_ = "";
    std::size_t boxLength_ = 0;
};

// A message's record with the storage it points to, for whoever raises the message: its stack,
// captured at most once, and its bytes, built at most once, when the first output that writes
// text is due, so that a message that goes nowhere costs neither.
class MessageRecord {
public:
    MessageRecord(const char* path, int line, const char* text, int kind, bool notice = false);
    MessageRecord(const MessageRecord&) = delete;
    MessageRecord& operator=(const MessageRecord&) = delete;

    // The record as it stands: enough for an output that writes no text (the host).
    Message& message() { return message_; }
    // The record with its stack (captured when withStack) and its bytes, built the first time.
    Message& Built(bool withStack);

private:
    Message message_;
    platform::CallStack stack_;
    MessageBytes bytes_;
    bool built_ = false;
};

}  // namespace qd

#endif
