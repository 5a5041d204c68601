// qddiag log's two ways of printing a log as it is read: its lines again (by kind, with the
// frames that --symbolize resolved written anew), or its messages as JSON Lines.
#ifndef QDDIAG_LOG_LISTING_H
#define QDDIAG_LOG_LISTING_H

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "log_file.h"
#include "log_frames.h"
#include "symbolize.h"

namespace qddiag {

// Prints the lines of a log as they come, keeping with each message the lines of its text and
// of its call stack: all of them, or the messages of kinds only. A frame line whose function's
// name was mangled is written anew with the name demangled. With symbols, a message's frame
// lines are held until the message ends (a line after them would make them text) and then
// written anew from their fields where a symbol was found for them.
class LinePrinter {
public:
    LinePrinter(std::set<int> kinds, const FrameSymbols* symbols)
        : kinds_(std::move(kinds)), symbols_(symbols) {}
    void Line(std::string_view line);
    // The log ended: held frame lines are the last message's frames.
    void End();
    // The log was started again: what comes belongs to no message yet.
    void Restart();

private:
    bool Wanted() const { return kinds_.empty() || kinds_.count(current_) != 0; }
    void Emit(std::string_view line);
    void FlushHeld(bool asFrames);

    std::set<int> kinds_;
    const FrameSymbols* symbols_;
    int current_ = -1;
    bool inMessage_ = false;
    bool exactFirst_ = false;  // the message is a fault's crash record: its first frame is exact
    std::vector<std::string> held_;
    std::vector<LogFrame> heldFrames_;
};

// Prints one message as one line of JSON: the log it came from, its line number there, its
// time, kind, counter, path, line, line key, text and frames.
void PrintMessageJson(const std::string& log, const LogEntry& entry);

}  // namespace qddiag

#endif
