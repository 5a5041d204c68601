// A summary of one log or of several merged (logs sent from many machines): messages counted by
// kind and by location, with each location's first and last time, its first message (kind,
// text, call stack) and the number of logs it occurs in. What it keeps is bounded by the number
// of distinct locations, never by the logs' sizes.
#ifndef QDDIAG_LOG_SUMMARY_H
#define QDDIAG_LOG_SUMMARY_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_file.h"
#include "log_frames.h"

namespace qddiag {

// What a location keeps of its first message's text.
constexpr std::size_t kSummaryTextLength = 4096;

struct LocationSummary {
    std::string path;
    long long line = 0;
    std::size_t count = 0;
    std::size_t logs = 0;  // how many of the logs hold it
    std::set<int> kinds;
    std::size_t order = 0;  // when it was first met, the logs read in their order
    // The first message: in one log the first written; across logs the earliest of the logs'
    // first ones by their time. The last time likewise: the latest of the logs' last ones.
    std::string firstTime, lastTime;
    int firstKind = 0;
    bool firstHasText = false;
    std::string firstText;  // at most kSummaryTextLength bytes of it
    bool firstTextCut = false;
    std::string firstLog;
    std::size_t firstLineNumber = 0;
    std::vector<LogFrame> firstFrames;

    // While a log is read: the last time in it, and which log that is.
    std::size_t currentLog = 0;
    std::string currentLast;
};

class SummaryBuilder {
public:
    // Each log is read between BeginLog and EndLog, its messages given to Add. A CRASH record is
    // counted by its kind but is no location: it is counted by where it happened
    // (crash_summary.h).
    void BeginLog();
    void Add(const LogEntry& entry, const std::string& log);
    void EndLog(const LogTotals& totals);

    const std::vector<LogTotals>& logs() const { return logs_; }
    std::size_t messages() const { return messages_; }
    std::size_t malformed() const { return malformed_; }
    std::size_t cutLines() const { return cutLines_; }
    std::size_t CountOfKind(int kind) const { return byKind_[kind]; }
    const std::string& first() const { return first_; }  // of all messages, "" when none
    const std::string& last() const { return last_; }
    // The locations of messages, or of the library's own notices, the most frequent first, then
    // in the order they were met. A location's notices and its messages are counted apart.
    std::vector<const LocationSummary*> Sorted(bool notices) const;

private:
    std::vector<LocationSummary> locations_;
    // path, NUL, line, and a mark for a notice -> location
    std::unordered_map<std::string, std::size_t> index_;
    std::string key_;  // reused for each lookup
    std::vector<LogTotals> logs_;
    std::size_t log_ = 0;  // the log being read, from 1
    std::size_t messages_ = 0, malformed_ = 0, cutLines_ = 0;
    std::size_t byKind_[qd::kLineKinds] = {};
    std::string first_, last_;
};

// A time "MM/DD/YY HH:MM:SS" as a number that orders times (the year taken from 1970 to 2069);
// 0 for a text that is no such time.
std::uint64_t TimeOrder(const std::string& time);

// A location's line key; "" for the notices' location, which no line list names.
std::string KeyOf(const LocationSummary& location);

}  // namespace qddiag

#endif
