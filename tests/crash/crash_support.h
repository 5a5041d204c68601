// The crash tests' support: a crashing client placed in a fresh folder with a profile, run to its
// end, and its log read back as records with the library's own readers of message and frame
// lines.
#ifndef QD_TESTS_CRASH_CRASH_SUPPORT_H
#define QD_TESTS_CRASH_CRASH_SUPPORT_H

#include <string>
#include <vector>

#include "child.h"
#include "formats/log_line.h"

namespace crashtest {

constexpr int kDeadlineMs = 120000;

struct Frame {
    int index = 0;
    unsigned long long address = 0;
    std::string module;
    unsigned long long offset = 0;
    std::string function, buildId;
};

// A message line with the frame lines after it.
struct Record {
    std::string line;
    int kind = -1;
    int counter = 0;
    std::string path, text;
    int lineNumber = -1;
    std::vector<Frame> frames;
};

struct ClientRun {
    int status = -1;
    std::string dir, exe, out, err, log;
    unsigned long long innermost = 0, base = 0, thread = 0;  // what the client printed
};

// The log's records; *stray counts the lines after the header that are neither a message line
// nor one of its frame lines.
std::vector<Record> Records(const std::string& log, int* stray);
// The records of that kind.
std::vector<Record> RecordsOfKind(const std::string& log, int kind);

std::string BaseName(const std::string& path);

// The client copied into a fresh folder with a profile of the engine off, log mode and these
// options, the companions (the DLL on Win32) beside it; nothing started yet.
ClientRun Place(const std::string& client, const std::vector<std::string>& options,
                const std::string& tag, const std::vector<std::string>& companions = {});
qdtest::ChildOptions OptionsFor(const ClientRun& run);
// Reads what the client wrote and the log, after it ended with status.
void Finish(ClientRun* run, int status);
// Places the client and runs it with args to its end.
ClientRun RunClient(const std::string& client, const std::vector<std::string>& args,
                    const std::vector<std::string>& options, const std::string& tag,
                    const std::vector<std::string>& companions = {});

}  // namespace crashtest

#endif
