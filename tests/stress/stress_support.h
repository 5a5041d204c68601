// Support of the reliability tests: a fresh folder with a copy of the test program and a
// profile, where children of it run their roles in parallel (so the profile and the log derive
// from that folder), a start barrier made of files, and log lines taken apart by the library's
// own reader (formats/log_line.h).
#ifndef QD_TESTS_STRESS_SUPPORT_H
#define QD_TESTS_STRESS_SUPPORT_H

#include <string>
#include <vector>

#include "child.h"
#include "library_files.h"

namespace qdstress {

// The start barrier: every party marks itself ready, then waits for the go file.
void MarkReady(const std::string& dir, int party);
void WaitForGo(const std::string& dir);
// The parent: waits until all parties are ready (false if one of them ended first), then
// lets them all go at once.
bool ReleaseWhenReady(const std::string& dir, int parties, std::vector<qdtest::Child*> children);

// A fresh directory with a copy of the test program and a profile holding these options.
struct Place {
    std::string dir;
    std::string exe;
    std::string ini() const { return dir + qdtest::kIniFile; }
    std::string log() const { return dir + qdtest::kLogFile; }
};
Place MakePlace(const std::string& tag, const std::vector<std::string>& options);

// One message line of the log, taken apart.
struct LogLine {
    std::string kind;
    long long counter = 0;
    std::string path;
    long long line = 0;
    bool hasText = false;
    std::string text;
};
// Parses "MM/DD/YY HH:MM:SS KIND counter, path, line N. MESSAGE: text" (or the form without
// text) with qd::ParseLogLine; false when the line does not have exactly the shape the library
// writes.
bool ParseLogLine(const std::string& s, LogLine* out);
// Whether the first three lines are the log's header.
bool IsLogHeader(const std::vector<std::string>& lines);

void SleepMs(int ms);

// Waits until the clock shows another second than when it was called: a line logged after it
// is of a later second than any logged before, so the library looks the log's name up again.
void AwaitNextSecond();

}  // namespace qdstress

#endif
