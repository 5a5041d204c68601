// What the end-to-end cases read and write in a case's directory: the profile, the log with its
// header and dated lines, and the texts the dialog shows.
#ifndef QD_TESTS_E2E_SUPPORT_H
#define QD_TESTS_E2E_SUPPORT_H

#include <string>
#include <vector>

#include "library_files.h"

namespace e2e {

constexpr const char* kIni = qdtest::kIniFile;
constexpr const char* kLog = qdtest::kLogFile;
constexpr char kReleaseNotice[] = "!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!";
constexpr char kNoDebugger[] = "No Just-in-Time Debugger detected";
constexpr char kRedirectThis[] =
    "Do you want to redirect this assertion to log file and continue execution of the program?";
constexpr char kRedirectAll[] =
    "Do you want to redirect all assertion to log file and continue execution of the program?";

// The newline of the platform's text files.
#ifdef _WIN32
constexpr char kNewline[] = "\r\n";
#else
constexpr char kNewline[] = "\n";
#endif

#ifdef _WIN32
constexpr char kExeSuffix[] = ".exe";
#else
constexpr char kExeSuffix[] = "";
#endif

// Writes a profile with the engine switch and the mode into dir (which ends with a separator).
void WriteProfile(const std::string& dir, int enable, int mode);

// The text of the Abort/Retry/Ignore box for a message.
std::string DialogText(bool critical, const std::string& program, const std::string& file, int line,
                       const std::string& expression);

// The log's lines after its header, each without the leading "MM/DD/YY HH:MM:SS ". A header or a
// message line that is not in the library's format (qd::ParseLogLine), a date or time of day
// that cannot be, or a line end other than the platform's, is reported through *problem.
std::vector<std::string> LogEntries(const std::string& logText, std::string* problem);

// The profile's template as the library writes it: its 43 lines, without line ends.
const std::vector<std::string>& TemplateLines();

}  // namespace e2e

#endif
