// Helpers for cases that run in a child in a fresh directory: the profile and the log beside
// the test program, and the state of the library reached through its own headers.
#ifndef QD_TESTS_UNIT_FIXTURE_H
#define QD_TESTS_UNIT_FIXTURE_H

#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "core/state/scopes.h"
#include "files.h"
#include "library_files.h"
#include "script.h"

namespace qdtest {

inline std::string IniPath() { return ExeDir() + kIniFile; }
inline std::string LogPath() { return ExeDir() + kLogFile; }

// Writes a profile whose options section holds these lines.
inline void WriteProfile(const std::vector<std::string>& lines) {
    WriteFile(IniPath(), ProfileText(lines));
}

// The message lines of the log, without the three header lines.
inline std::vector<std::string> LogMessages() {
    std::vector<std::string> lines = Lines(ReadFile(LogPath()));
    if (lines.size() >= 3) lines.erase(lines.begin(), lines.begin() + 3);
    return lines;
}

// The counter field of a log line ("... ASSERT    7, path, ..."); -1 for a line that is not a
// message line.
int CounterOf(const std::string& line);

inline qd::DiagnosticState& St() { return qd::State(); }

// Puts every field of the state back to its initial value, keeping the lock and the guard:
// they belong to the attachment, not to the options. The library itself never does this.
void ResetState();

}  // namespace qdtest

#endif
