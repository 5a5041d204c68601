// Profile, log and dialog texts of the end-to-end cases.
#include "e2e_support.h"

#include <regex>

#include "files.h"
#include "formats/log_line.h"

namespace e2e {

void WriteProfile(const std::string& dir, int enable, int mode) {
    qdtest::WriteFile(dir + kIni,
                      "[DIAGNOSTIC_OPTIONS]\nDIAGNOSTIC_ENABLE=" + std::to_string(enable) +
                          "\nDIAGNOSTIC_MODE=" + std::to_string(mode) + "\n");
}

std::string DialogText(bool critical, const std::string& program, const std::string& file, int line,
                       const std::string& expression) {
    return std::string(critical ? "*** Critical Assertion Falied! ***"
                                : "*** Assertion Falied! ***") +
           "\nProgram: " + program + "\nFile: " + file + "\nLine: " + std::to_string(line) +
           "\n\nExpression: " + expression + "\n\n(Press Retry to debug the application)\n";
}

namespace {

// Every line end is the platform's: on Win32 no LF without its CR.
bool LineEndsAreThePlatforms(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && std::string(kNewline) == "\r\n" && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && std::string(kNewline) == "\n") return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> LogEntries(const std::string& logText, std::string* problem) {
    // The library's reader takes the fields apart; their values are checked here beyond their
    // shape, as a local date and time of day have them.
    static const std::regex date("[01][0-9]/[0-3][0-9]/[0-9][0-9]");
    static const std::regex stamp("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    auto real = [](std::string_view d, std::string_view t) {
        return std::regex_match(std::string(d), date) && std::regex_match(std::string(t), stamp);
    };
    std::vector<std::string> lines = qdtest::Lines(logText);
    std::vector<std::string> entries;
    if (!LineEndsAreThePlatforms(logText)) *problem += "line ends; ";
    std::string_view startDate;
    std::string_view startTime;
    if (lines.size() < 3 || !qd::IsLogHeader(lines[0], lines[1], lines[2]) ||
        !qd::ParseLogHeaderDate(lines[1], &startDate, &startTime) || !real(startDate, startTime)) {
        *problem += "header; ";
        return entries;
    }
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        qd::LogLineFields f{};
        if (!qd::ParseLogLine(l, &f) || !real(f.date, f.time)) {
            *problem += "line \"" + l + "\"; ";
            continue;
        }
        entries.push_back(l.substr(18));
    }
    return entries;
}

const std::vector<std::string>& TemplateLines() {
    static const std::vector<std::string> lines = {
        ";Enable/Disable Diagnostic engine",
        ";DIAGNOSTIC_ENABLE=0 - Diagnostic engine is disabled",
        ";DIAGNOSTIC_ENABLE=1 - Diagnostic engine is enabled",
        ";for example: DIAGNOSTIC_ENABLE=0",
        "DIAGNOSTIC_ENABLE=0",
        "",
        ";Assert modes",
        ";DIAGNOSTIC_MODE=1 - Log all assert/trace messages to log file",
        ";DIAGNOSTIC_MODE=2 - Assert message as dialog Abort/Retry/Ignore",
        "DIAGNOSTIC_MODE=1",
        "",
        ";Include files",
        ";for example: INCLUDE_FILE=kor,qd25",
        "INCLUDE_FILE=",
        "",
        ";Include lines",
        ";for example: INCLUDE_LINE=1234,234,345",
        "INCLUDE_LINE=",
        "",
        ";Include path",
        ";for example: INCLUDE_PATH=E:\\qd10\\app,E:\\qd10\\korax",
        "INCLUDE_PATH=",
        "",
        ";Include messages",
        ";for example: INCLUDE_MESSAGE=Warning1,Warning2",
        "INCLUDE_MESSAGE=",
        "",
        ";Exclude files",
        ";for example: EXCLUDE_FILE=kor,qd25",
        "EXCLUDE_FILE=",
        "",
        ";Exclude lines",
        ";for example: EXCLUDE_LINE=1234,234,345",
        "EXCLUDE_LINE=",
        "",
        ";Exclude path",
        ";for example: EXCLUDE_PATH=E:\\qd10\\app,E:\\qd10\\korax",
        "EXCLUDE_PATH=",
        "",
        ";Exclude messages",
        ";for example: EXCLUDE_MESSAGE=Warning1,Warning2",
        "EXCLUDE_MESSAGE=",
        "",
    };
    return lines;
}

}  // namespace e2e
