// What a profile says and what a program's initialisation would make of it: the options read
// through the library's own profile code, the lines the library would pass over, and the steps
// of the initialisation that could fail, in the order the library takes them.
#ifndef QDDIAG_PROFILE_CHECK_H
#define QDDIAG_PROFILE_CHECK_H

#include <string>
#include <vector>

#include "place.h"

namespace qddiag {

constexpr int kListCount = 8;

struct Options {
    bool sectionPresent = false;  // the options section has entries (else the template is due)
    bool enabled = false;
    std::string enableText;  // the value as written; empty when absent
    bool enableSet = false;
    int mode = 0;
    std::string modeText;
    bool modeSet = false;
    bool unattended = false;  // DIAGNOSTIC_UNATTENDED: not in the template, so off by default
    std::string unattendedText;
    int stack = 0;  // DIAGNOSTIC_STACK as the library reads it
    std::string stackText;
    unsigned logKeep = 0;  // DIAGNOSTIC_LOG_KEEP as the library reads it
    std::string logKeepText;
    bool logAppend = false;  // DIAGNOSTIC_LOG_APPEND: not in the template, so off by default
    std::string logAppendText;
    int crash = 0;  // DIAGNOSTIC_CRASH as the library reads it: not in the template, 0 by default
    std::string crashText;
    std::string lists[kListCount];  // by the library's list order, as long as they are
    std::vector<std::string> lint;  // lines and values the library reads differently than meant
};

// Reads the options of the profile at path, and checks its lines.
Options ReadOptions(const std::string& profilePath, const PathFacts& facts);

// The bits of a mode in words: "log", "dialog", "notify" joined by '+', "none" for 0.
std::string ModeWords(int mode);
// What the profile's mode does to each kind of message in a program that has only the bits
// the profile gives it (the log and dialog bits; the notify bit has no effect there).
std::string RouteOfAssertions(int mode);
const char* RouteOfCriticalErrors();
const char* RouteOfTraces();
// Which messages carry their call stack at a DIAGNOSTIC_STACK value, in words.
std::string StackWords(int stack);
// What a DIAGNOSTIC_CRASH value does, in words.
std::string CrashWords(int crash);
// A mode as a user may give it: a number, or words joined by '+' or ','. False for neither.
bool ParseMode(const std::string& text, int* mode);

// Keys and bits the library reads but does not act on, one sentence each.
std::vector<std::string> NotActedOn(const Options& options);

struct Diagnosis {
    bool succeeds = true;
    std::string failure;  // the first step that would fail, and why
    std::string report;   // the text the library reports it with
    int reportLine = 0;   // and the line number of that report
    bool shown = false;   // whether the report would reach a box (the engine is on by then)
    bool told = false;    // whether it would be told instead (the engine on, unattended)
    std::vector<std::string> warnings;
};

struct Facts {
    Place place;
    bool folderWritable = false;
    std::string folderReason;
    PathFacts profile, log;
};

// Whether a program started in the place would initialise, judged from the files as they are.
Diagnosis Diagnose(const Facts& facts, const Options& options);

// The values a program's first start leaves when it writes the template.
constexpr int kTemplateEnable = 0;
constexpr int kTemplateMode = 1;

}  // namespace qddiag

#endif
