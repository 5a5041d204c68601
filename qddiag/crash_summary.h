// The crashes of one log or of several merged, counted by where they happened: the innermost
// frame of a CRASH record (formats/log_line.h) in the program's own module, the one its record
// names (a crash inside a library the program called is counted where the program called it),
// or its innermost frame where none is the program's. A place is its module and offset or, once
// the frames are symbolized (qddiag summary --symbolize), its function in that module. What it
// keeps is bounded by the number of distinct places, never by the logs' sizes.
#ifndef QDDIAG_CRASH_SUMMARY_H
#define QDDIAG_CRASH_SUMMARY_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_file.h"
#include "log_frames.h"

namespace qddiag {

struct CrashPlace {
    std::string where;  // "module+0xoffset", "function in module", or "-" without frames
    std::string module;
    std::uint64_t offset = 0;
    std::string function;  // "" where the place is by offset
    int frame = -1;        // the frame's index in the record, -1 without frames
};

// Where a CRASH record's crash happened; by function when its frame names one and byFunction.
CrashPlace CrashPlaceOf(const LogEntry& entry, bool byFunction);

struct CrashSummary {
    CrashPlace place;
    std::size_t count = 0;
    std::size_t logs = 0;  // how many of the logs hold it
    std::size_t order = 0;
    // The first crash there: in one log the first written; across logs the earliest by time.
    std::string firstTime, lastTime;
    std::string firstText;  // what happened
    std::string program;    // the path its record names
    std::string firstLog;
    std::size_t firstLineNumber = 0;
    std::vector<LogFrame> firstFrames;

    std::size_t currentLog = 0;
    std::string currentLast;
};

class CrashSummaryBuilder {
public:
    explicit CrashSummaryBuilder(bool byFunction = false) : byFunction_(byFunction) {}
    // Each log is read between BeginLog and EndLog; Add takes its CRASH records, and passes
    // over every other message.
    void BeginLog() { ++log_; }
    void Add(const LogEntry& entry, const std::string& log);
    void EndLog();
    // The places, the most frequent first, then in the order they were met.
    std::vector<const CrashSummary*> Sorted() const;
    std::size_t crashes() const { return crashes_; }

private:
    bool byFunction_;
    std::vector<CrashSummary> places_;
    std::unordered_map<std::string, std::size_t> index_;
    std::size_t log_ = 0;
    std::size_t crashes_ = 0;
};

}  // namespace qddiag

#endif
