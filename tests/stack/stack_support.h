// The stack tests' support: a client of the shipped library placed in a fresh folder with a
// profile, run, and its log read back as records, each message line with its frame lines.
#ifndef QD_TESTS_STACK_STACK_SUPPORT_H
#define QD_TESTS_STACK_STACK_SUPPORT_H

#include <string>
#include <vector>

#include "child.h"

namespace stacktest {

constexpr int kDeadlineMs = 120000;

struct Frame {
    int index = 0;
    unsigned long long address = 0;
    std::string module;
    unsigned long long offset = 0;
    std::string function, file, buildId;
    long line = 0;
};

struct Record {
    std::string message;  // the message line
    std::vector<Frame> frames;
};

// What the client says about itself.
struct ClientFacts {
    int leafLine = 0, middleLine = 0, outerLine = 0;
    unsigned long long leafReturn = 0, middleReturn = 0, base = 0;
    int libdwLoaded = -1, debuginfodLoaded = -1;
    unsigned long long functions[4] = {0, 0, 0, 0};  // ChainLeaf, ChainMiddle, ChainOuter, main
};

struct ClientRun {
    int status = -1;
    std::string dir, exe, out, err, log;
    ClientFacts facts;
};

struct Client {
    std::string path;
    std::vector<std::string> companions;  // files that go beside it
};

// The log's records: each message line with the frame lines after it. *stray counts the lines
// after the header that are neither.
std::vector<Record> Records(const std::string& text, int* stray);
// The log's one record; a stray line or another record fails the test.
Record OnlyRecord(const ClientRun& run);

std::string BaseName(const std::string& path);

// The client copied into a fresh folder with a profile of these extra options (after the
// engine off and log mode), and nothing started yet.
ClientRun Place(const Client& client, const std::vector<std::string>& options,
                const std::string& tag);
// The options of a child of the run, its output in files of that name in the run's folder.
qdtest::ChildOptions OptionsFor(const ClientRun& run, const std::string& name);
// Reads what the child of that name wrote, and the log.
void Finish(ClientRun* run, const std::string& name);
// Places the client and runs it with args to its end.
ClientRun RunClient(const Client& client, const std::vector<std::string>& args,
                    const std::vector<std::string>& options,
                    const std::vector<std::string>& env = {});
// The chain client (with the DLL beside it on Win32).
Client ChainClient();

// The first three frames are the chain, innermost first, with the client's return addresses
// and offsets from the client's module.
void ExpectChain(const ClientRun& run, const Record& r);
// The first three frames name the chain's functions at their lines.
void ExpectNamesAndLines(const ClientRun& run, const Record& r);

}  // namespace stacktest

#endif
