// The call stacks of the shipped library, from real clients in child processes: the frames of a
// known call chain in the log (addresses, modules and offsets, and names and lines where the
// client's debug information gives them), a stack deeper than the 32 frames kept, two processes
// writing records with stacks into one log, the frames in the box, qddiag log --symbolize, and
// a profile without the key (or with 0) leaving the log as it always was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "files.h"
#include "library_files.h"
#include "output/log_line.h"
#include "output/stack_text.h"

#ifdef _WIN32
#include <windows.h>

#include "box_presser.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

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

std::string Decoded(const char* text, std::size_t length) {
    std::string out(length + 1, '\0');
    out.resize(qd::DecodeFrameField(text, length, &out[0], out.size()));
    return out;
}

bool ReadFrame(const std::string& line, Frame* frame) {
    qd::FrameFields f;
    if (!qd::ParseFrameLine(line.data(), line.size(), &f)) return false;
    frame->index = f.index;
    frame->address = f.address;
    frame->module = Decoded(f.module, f.moduleLength);
    frame->offset = f.offset;
    frame->function.assign(f.function != nullptr ? f.function : "", f.functionLength);
    frame->file = Decoded(f.file != nullptr ? f.file : "", f.fileLength);
    frame->line = f.line;
    frame->buildId.assign(f.buildId != nullptr ? f.buildId : "", f.buildIdLength);
    return true;
}

// A message line as the library writes it, read with its own reader.
bool IsMessageLine(const std::string& line) {
    qd::LogLineFields fields{};
    return qd::ParseLogLine(line, &fields);
}

// The log's records: each message line with the frame lines after it. *stray counts the lines
// after the header that are neither.
std::vector<Record> Records(const std::string& text, int* stray) {
    std::vector<Record> records;
    const std::vector<std::string> lines = qdtest::Lines(text);
    *stray = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        Frame frame;
        if (IsMessageLine(lines[i])) {
            records.push_back(Record{lines[i], {}});
        } else if (!records.empty() && ReadFrame(lines[i], &frame) &&
                   frame.index == static_cast<int>(records.back().frames.size())) {
            records.back().frames.push_back(frame);
        } else {
            ++*stray;
        }
    }
    return records;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// What the client says about itself.
struct ClientFacts {
    int leafLine = 0, middleLine = 0, outerLine = 0;
    unsigned long long leafReturn = 0, middleReturn = 0, base = 0;
    int libdwLoaded = -1, debuginfodLoaded = -1;
    unsigned long long functions[4] = {0, 0, 0, 0};  // ChainLeaf, ChainMiddle, ChainOuter, main
};

ClientFacts ReadFacts(const std::string& out) {
    ClientFacts f;
    std::istringstream in(out);
    std::string word;
    while (in >> word) {
        std::string a, b;
        if (word == "lines") {
            in >> f.leafLine >> f.middleLine >> f.outerLine;
        } else if (word == "returns" && in >> a >> b) {
            f.leafReturn = std::strtoull(a.c_str(), nullptr, 16);
            f.middleReturn = std::strtoull(b.c_str(), nullptr, 16);
        } else if (word == "base" && in >> a) {
            f.base = std::strtoull(a.c_str(), nullptr, 16);
        } else if (word == "functions") {
            for (unsigned long long& fn : f.functions) {
                if (in >> a) fn = std::strtoull(a.c_str(), nullptr, 16);
            }
        } else if (word == "libraries") {
            in >> f.libdwLoaded >> f.debuginfodLoaded;
        }
    }
    return f;
}

struct ClientRun {
    int status = -1;
    std::string dir, exe, out, err, log;
    ClientFacts facts;
};

struct Client {
    std::string path;
    std::vector<std::string> companions;  // files that go beside it
};

// The client copied into a fresh folder with a profile of these extra options (after the
// engine off and log mode), and nothing started yet.
ClientRun Place(const Client& client, const std::vector<std::string>& options,
                const std::string& tag) {
    ClientRun run;
    run.dir = qdtest::FreshDir(tag);
    run.exe = run.dir + BaseName(client.path);
    qdtest::CopyProgram(client.path, run.exe);
    for (const std::string& c : client.companions)
        qdtest::WriteFile(run.dir + BaseName(c), qdtest::ReadFile(c));
    std::vector<std::string> profile = {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"};
    profile.insert(profile.end(), options.begin(), options.end());
    qdtest::WriteFile(run.dir + qdtest::kIniFile, qdtest::ProfileText(profile));
    return run;
}

qdtest::ChildOptions OptionsFor(const ClientRun& run, const std::string& name) {
    qdtest::ChildOptions o;
    o.cwd = run.dir;
    o.stdoutPath = run.dir + name + ".out";
    o.stderrPath = run.dir + name + ".err";
    return o;
}

void Finish(ClientRun* run, const std::string& name) {
    run->out = qdtest::ReadFile(run->dir + name + ".out");
    run->err = qdtest::ReadFile(run->dir + name + ".err");
    run->log = qdtest::ReadFile(run->dir + qdtest::kLogFile);
    run->facts = ReadFacts(run->out);
}

ClientRun RunClient(const Client& client, const std::vector<std::string>& args,
                    const std::vector<std::string>& options,
                    const std::vector<std::string>& env = {}) {
    ClientRun run = Place(client, options, qdtest::CurrentTestTag());
    qdtest::ChildOptions o = OptionsFor(run, "client");
    o.env = env;
    qdtest::Child child(run.exe, args, o);
    run.status = child.Wait(kDeadlineMs);
    Finish(&run, "client");
    return run;
}

#ifdef _WIN32
Client LibraryClient(const char* path) { return Client{path, {QD_STACK_LIBRARY}}; }
Client ChainClient() { return LibraryClient(QD_STACK_CLIENT); }
#else
Client ChainClient() { return Client{QD_STACK_CLIENT, {}}; }
#endif

// The first three frames are the chain, innermost first, with the client's return addresses
// and offsets from the client's module.
void ExpectChain(const ClientRun& run, const Record& r) {
    ASSERT_GE(r.frames.size(), 3u) << run.log;
    const std::string module = BaseName(run.exe);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.frames[i].module, module) << run.log;
        EXPECT_EQ(r.frames[i].offset, r.frames[i].address - run.facts.base) << run.log;
    }
    EXPECT_EQ(r.frames[1].address, run.facts.leafReturn) << run.log;
    EXPECT_EQ(r.frames[2].address, run.facts.middleReturn) << run.log;
}

[[maybe_unused]] void ExpectNamesAndLines(const ClientRun& run, const Record& r) {
    ASSERT_GE(r.frames.size(), 3u) << run.log;
    const char* names[] = {"ChainLeaf", "ChainMiddle", "ChainOuter"};
    const int lines[] = {run.facts.leafLine, run.facts.middleLine, run.facts.outerLine};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.frames[i].function, names[i]) << run.log;
        EXPECT_EQ(BaseName(r.frames[i].file), "stack_client.c") << run.log;
        EXPECT_EQ(r.frames[i].line, lines[i]) << run.log;
    }
}

Record OnlyRecord(const ClientRun& run) {
    int stray = 0;
    const std::vector<Record> records = Records(run.log, &stray);
    EXPECT_EQ(stray, 0) << run.log;
    EXPECT_EQ(records.size(), 1u) << run.log;
    return records.empty() ? Record{} : records[0];
}

// ---- The chain in the log ------------------------------------------------------------------

TEST(ChainInTheLog, FramesInOrderWithTheirModuleAndOffset) {
    const ClientRun run = RunClient(ChainClient(), {"chain"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Record r = OnlyRecord(run);
    EXPECT_NE(r.message.find(std::string("ASSERT    1, ")), std::string::npos) << run.log;
    ExpectChain(run, r);
#ifdef _WIN32
    // DbgHelp reads no DWARF: a name, where it gives one, is the right one.
    const char* names[] = {"ChainLeaf", "ChainMiddle", "ChainOuter"};
    for (int i = 0; i < 3; ++i) {
        if (!r.frames[i].function.empty()) {
            EXPECT_EQ(r.frames[i].function, names[i]);
        }
    }
#else
    ExpectNamesAndLines(run, r);
    // The build id on the first frame of each module only.
    EXPECT_EQ(r.frames[0].buildId.size() % 2, 0u);
    EXPECT_GE(r.frames[0].buildId.size(), 16u) << run.log;
    EXPECT_TRUE(r.frames[1].buildId.empty());
    EXPECT_TRUE(r.frames[2].buildId.empty());
#endif
}

TEST(ChainInTheLog, DeeperThanThirtyTwoKeepsTheThirtyTwoInnermost) {
    const ClientRun run = RunClient(ChainClient(), {"deep", "40"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Record r = OnlyRecord(run);
    ASSERT_EQ(r.frames.size(), 32u) << run.log;
    for (const Frame& f : r.frames) {
        EXPECT_EQ(f.module, BaseName(run.exe)) << run.log;
#ifndef _WIN32
        EXPECT_EQ(f.function, "Deep") << run.log;
#endif
    }
}

// Nothing is captured at 0 or without the key: the log is the log of every earlier version.
TEST(ChainInTheLog, WithoutTheKeyOrAtZeroTheLogIsAsItWas) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"DIAGNOSTIC_STACK=0"},
          std::vector<std::string>{"DIAGNOSTIC_STACK=-1"}}) {
        const ClientRun run = RunClient(ChainClient(), {"traces", "2"}, options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = qdtest::Lines(run.log);
        ASSERT_EQ(lines.size(), 5u) << run.log;
        for (int i = 0; i < 2; ++i) {
            const std::string& l = lines[3 + i];
            ASSERT_GT(l.size(), 18u);
            const std::string expected =
                "TRACE    " + std::to_string(i + 1) + ", " +
                l.substr(l.find(", ") + 2, l.find(", line ") - l.find(", ") - 2) + ", line " +
                l.substr(l.find(", line ") + 7, l.find(". MESSAGE") - l.find(", line ") - 7) +
                ". MESSAGE: trace " + std::to_string(i) + " from the chain";
            EXPECT_EQ(l.substr(18), expected);
        }
        // Line ends as the platform's text files have them, and nothing after the last line.
#ifdef _WIN32
        EXPECT_EQ(run.log.substr(run.log.size() - 2), "\r\n");
#else
        EXPECT_EQ(run.log.back(), '\n');
        EXPECT_EQ(run.log.find('\r'), std::string::npos);
#endif
    }
}

// Traces carry their stack at 2, not at 1.
TEST(ChainInTheLog, TracesCarryTheirStackFromTwoOn) {
    const ClientRun one = RunClient(ChainClient(), {"traces", "1"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(OnlyRecord(one).frames.empty()) << one.log;
    const ClientRun two = RunClient(ChainClient(), {"traces", "1"}, {"DIAGNOSTIC_STACK=2"});
    ASSERT_EQ(two.status, 0) << two.err;
    const Record r = OnlyRecord(two);
    ASSERT_GE(r.frames.size(), 3u) << two.log;
#ifndef _WIN32
    EXPECT_EQ(r.frames[0].function, "TraceLeaf");
    EXPECT_EQ(r.frames[1].function, "TraceMiddle");
    EXPECT_EQ(r.frames[2].function, "TraceOuter");
#endif
}

// Two processes log traces with their stacks into one log at once: every record is whole, its
// frame lines right after its message line. Each starts the log at its first initialisation,
// so both have before either writes.
TEST(ChainInTheLog, TwoProcessesWriteWholeRecords) {
    constexpr int kTraces = 300;
    ClientRun run = Place(ChainClient(), {"DIAGNOSTIC_STACK=2"}, qdtest::CurrentTestTag());
    const std::string go = run.dir + "go";
    const std::vector<std::string> a = {"traces", std::to_string(kTraces), run.dir + "a.ready", go};
    const std::vector<std::string> b = {"traces", std::to_string(kTraces), run.dir + "b.ready", go};
    qdtest::Child first(run.exe, a, OptionsFor(run, "a"));
    qdtest::Child second(run.exe, b, OptionsFor(run, "b"));
    for (int i = 0; i < 6000 && !(qdtest::FileExists(a[2]) && qdtest::FileExists(b[2])); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    qdtest::WriteFile(go, "");
    EXPECT_EQ(first.Wait(kDeadlineMs), 0);
    EXPECT_EQ(second.Wait(kDeadlineMs), 0);
    Finish(&run, "a");
    int stray = 0;
    const std::vector<Record> records = Records(run.log, &stray);
    EXPECT_EQ(stray, 0);
    ASSERT_EQ(records.size(), 2u * kTraces);
    const std::size_t depth = records[0].frames.size();
    EXPECT_GE(depth, 4u);
    for (const Record& r : records) {
        EXPECT_EQ(r.frames.size(), depth) << r.message;
        EXPECT_NE(r.message.find(" from the chain"), std::string::npos) << r.message;
    }
}

// ---- The box --------------------------------------------------------------------------------

#ifdef _WIN32
TEST(ChainInTheBox, TheFirstFramesFollowTheText) {
    ClientRun run = Place(ChainClient(), {"DIAGNOSTIC_STACK=1"}, qdtest::CurrentTestTag());
    qdtest::Child child(run.exe, {"box"}, OptionsFor(run, "client"));
    qdtest::BoxPresser presser({{"Quadrel Diagnostic Library", IDIGNORE}}, 60000,
                               static_cast<DWORD>(child.pid()));
    const bool pressed = presser.Finish();
    EXPECT_EQ(child.Wait(kDeadlineMs), 0);
    Finish(&run, "client");
    ASSERT_TRUE(pressed);
    const std::string text = presser.Seen()[0].text;
    const std::size_t at = text.find("(Press Retry to debug the application)\n\nCall stack:\n#0 ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string module = BaseName(run.exe) + "+0x";
    EXPECT_NE(text.find("#0 " + module, at), std::string::npos) << text;
    EXPECT_NE(text.find("#2 " + module, at), std::string::npos) << text;
}
#else
TEST(ChainInTheBox, TheFirstEightFramesFollowTheText) {
    const ClientRun run = RunClient(ChainClient(), {"box"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string stack =
        "(Press Retry to debug the application)\n\nCall stack:\n#0 ChainLeaf\n#1 ChainMiddle\n"
        "#2 ChainOuter\n#3 main\n";
    EXPECT_NE(run.err.find(stack), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n(no terminal or display; answered Ignore)"), std::string::npos);
    // No more than eight frames.
    const std::size_t at = run.err.find("Call stack:\n");
    ASSERT_NE(at, std::string::npos);
    const std::string frames = run.err.substr(at, run.err.find("\n\n", at) - at);
    EXPECT_EQ(frames.find("#8 "), std::string::npos) << frames;
}

TEST(ChainInTheBox, DeepStackShowsEightFrames) {
    const ClientRun run = RunClient(ChainClient(), {"deep", "20", "box"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t at = run.err.find("Call stack:\n");
    ASSERT_NE(at, std::string::npos) << run.err;
    std::string expected = "Call stack:\n";
    for (int i = 0; i < 8; ++i) expected += "#" + std::to_string(i) + " Deep\n";
    EXPECT_EQ(run.err.substr(at, expected.size() + 1), expected + "\n") << run.err;
}
#endif

// ---- Without debug information (POSIX) --------------------------------------------------------

#ifndef _WIN32
// Built without -g: the symbol table still names the functions; no file, no line.
TEST(WithoutDebugInformation, NamesFromTheSymbolTableAndNoLines) {
    const ClientRun run =
        RunClient(Client{QD_STACK_CLIENT_NODEBUG, {}}, {"chain"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Record r = OnlyRecord(run);
    ExpectChain(run, r);
    const char* names[] = {"ChainLeaf", "ChainMiddle", "ChainOuter"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.frames[i].function, names[i]) << run.log;
        EXPECT_TRUE(r.frames[i].file.empty()) << run.log;
    }
}

std::string RunQddiag(const std::vector<std::string>& args, const std::string& dir) {
    qdtest::ChildOptions o;
    o.stdoutPath = dir + "qddiag.out";
    o.stderrPath = dir + "qddiag.err";
    qdtest::Child tool(QD_QDDIAG, args, o);
    EXPECT_EQ(tool.Wait(kDeadlineMs), 0) << qdtest::ReadFile(dir + "qddiag.err");
    return qdtest::ReadFile(dir + "qddiag.out");
}

// Stripped: module and offset only; qddiag log --symbolize names them from an unstripped copy
// elsewhere, and refuses a module of that name whose build id is another.
TEST(WithoutDebugInformation, StrippedFramesAreSymbolizedLaterFromTheModules) {
    const ClientRun run =
        RunClient(Client{QD_STACK_CLIENT_STRIPPED, {}}, {"chain"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Record r = OnlyRecord(run);
    ExpectChain(run, r);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.frames[i].function.empty()) << run.log;

    const std::string modules = qdtest::FreshDir("modules");
    qdtest::CopyProgram(QD_STACK_CLIENT, modules + BaseName(run.exe));
    const std::string out =
        RunQddiag({"log", "--symbolize", "--modules", modules, run.dir}, run.dir);
    int stray = 0;
    const std::vector<Record> symbolized = Records(out, &stray);
    EXPECT_EQ(stray, 0) << out;
    ASSERT_EQ(symbolized.size(), 1u) << out;
    ExpectNamesAndLines(run, symbolized[0]);
    EXPECT_EQ(symbolized[0].frames[1].address, run.facts.leafReturn);

    // Another program under the client's name: its build id is not the log's.
    const std::string other = qdtest::FreshDir("other-modules");
    qdtest::CopyProgram(QD_STACK_CLIENT_NODEBUG, other + BaseName(run.exe));
    const std::string refused =
        RunQddiag({"log", "--symbolize", "--modules", other, run.dir}, run.dir);
    EXPECT_NE(qdtest::ReadFile(run.dir + "qddiag.err").find("not the log's"), std::string::npos);
    const std::vector<Record> unchanged = Records(refused, &stray);
    ASSERT_EQ(unchanged.size(), 1u);
    EXPECT_TRUE(unchanged[0].frames[0].function.empty()) << refused;
}

// qddiag reads the frames as part of their message: log --json gives them as an array, summary
// --json gives a location's stack, and neither takes a frame line for more of the text.
TEST(WithoutDebugInformation, QddiagGivesTheFramesOfEachMessage) {
    const ClientRun run = RunClient(ChainClient(), {"chain"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string log = RunQddiag({"log", "--json", run.dir}, run.dir);
    EXPECT_NE(
        log.find("\"text\": \"v > 100\",\n      \"frames\": [\n        {\n          \"index\": 0"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("\"function\": \"ChainMiddle\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"line\": " + std::to_string(run.facts.middleLine)), std::string::npos)
        << log;
    const std::string summary = RunQddiag({"summary", "--json", run.dir}, run.dir);
    EXPECT_NE(summary.find("\"stack\": ["), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"function\": \"ChainOuter\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"malformed\": 0"), std::string::npos) << summary;
    // The plain listing keeps each frame line with its message.
    const std::string lines = RunQddiag({"log", "--kind", "assert", run.dir}, run.dir);
    EXPECT_NE(lines.find("    #2 0x"), std::string::npos) << lines;
}

// A path in the log's module field never leads outside the folder given.
TEST(WithoutDebugInformation, SymbolizeOpensModulesOfTheFolderOnly) {
    const std::string dir = qdtest::FreshDir("planted-log");
    const std::string modules = qdtest::FreshDir("planted-modules");
    qdtest::WriteFile(dir + qdtest::kLogFile,
                      "* Quadrel Diagnostic Log File *\n01/02/26   10:00:00\n\n"
                      "01/02/26 10:00:01 ASSERT    1, a.c, line 1. MESSAGE: x\n"
                      "    #0 0x0000000000001139 ..%2f..%2f..%2fusr%2fbin%2fpython3+0x1139\n"
                      "    #1 0x0000000000001139 /usr/bin/python3+0x1139\n");
    const std::string out = RunQddiag({"log", "--symbolize", "--modules", modules, dir}, dir);
    int stray = 0;
    const std::vector<Record> records = Records(out, &stray);
    ASSERT_EQ(records.size(), 1u) << out;
    for (const Frame& f : records[0].frames) EXPECT_TRUE(f.function.empty()) << out;
    EXPECT_NE(qdtest::ReadFile(dir + "qddiag.err").find("not a module's base name"),
              std::string::npos);
}

// Stripped, with its debug information in a separate file that its debuglink names, beside it.
TEST(WithoutDebugInformation, SeparateDebugFileThroughTheDebuglink) {
    const std::string linked = QD_STACK_CLIENT_LINKED;
    const ClientRun run =
        RunClient(Client{linked, {linked + ".debug"}}, {"chain"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Record r = OnlyRecord(run);
    ExpectChain(run, r);
    ExpectNamesAndLines(run, r);
}

// libdw is loaded for the first stack, and its debuginfod client never, whatever the
// environment asks for.
TEST(Privacy, DebuginfodIsNeverAsked) {
    const ClientRun run =
        RunClient(Client{QD_STACK_CLIENT_STRIPPED, {}}, {"chain"}, {"DIAGNOSTIC_STACK=1"},
                  {"DEBUGINFOD_URLS=http://127.0.0.1:9/", "DEBUGINFOD_TIMEOUT=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.facts.libdwLoaded, 1) << run.out;
    EXPECT_EQ(run.facts.debuginfodLoaded, 0) << run.out;
}

// A privileged process (here a setuid program started by uid 65534) takes nothing from its
// environment and never loads libdw: its frames give module and offset, and the dynamic
// symbols' names where there are any.
TEST(Privacy, APrivilegedProcessLoadsNoSymbolReader) {
    if (geteuid() != 0) GTEST_SKIP() << "making a setuid program needs root";
    ClientRun run = Place(ChainClient(), {"DIAGNOSTIC_STACK=1"}, qdtest::CurrentTestTag());
    // A copy of its own, never a link to the built program, before its mode changes.
    qdtest::RemoveFile(run.exe);
    ASSERT_TRUE(qdtest::WriteFile(run.exe, qdtest::ReadFile(QD_STACK_CLIENT)));
    ASSERT_EQ(chmod(run.exe.c_str(), 04755), 0);
    qdtest::ChildOptions o = OptionsFor(run, "client");
    o.unprivileged = true;
    o.env = {"DEBUGINFOD_URLS=http://127.0.0.1:9/"};
    qdtest::Child child(run.exe, {"libraries"}, o);
    run.status = child.Wait(kDeadlineMs);
    Finish(&run, "client");
    if (run.status == 126 || run.status == 127)
        GTEST_SKIP() << "uid 65534 cannot run " << run.exe << " (a folder on the way is closed)";
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.facts.libdwLoaded, 0) << run.out;
    EXPECT_EQ(run.facts.debuginfodLoaded, 0) << run.out;
    const Record r = OnlyRecord(run);
    ExpectChain(run, r);
    for (const Frame& f : r.frames) EXPECT_TRUE(f.file.empty()) << run.log;
}

TEST(Privacy, NothingIsLoadedWithoutTheKey) {
    const ClientRun run = RunClient(ChainClient(), {"chain"}, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.facts.libdwLoaded, 0) << run.out;
}
#endif

}  // namespace
