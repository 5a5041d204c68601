// The call stacks of the shipped library on POSIX, from real clients in child processes: the
// frames in the box, clients without debug information (names from the symbol table, stripped
// and symbolized later by qddiag log --symbolize, a separate debug file through the debuglink),
// qddiag's reading of the frames, and what a process loads and asks for its symbols.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "child.h"
#include "files.h"
#include "library_files.h"
#include "stack_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define QD_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QD_ADDRESS_SANITIZED 1
#endif
#endif

namespace {

using namespace stacktest;

// ---- The box --------------------------------------------------------------------------------

TEST(ChainInTheBox, TheFirstEightFramesFollowTheText) {
    const ClientRun run = RunClient(ChainClient(), {"box"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string in = " at stack_client.c:";
    const std::string stack =
        "(Press Retry to debug the application)\n\nCall stack:\n#0 ChainLeaf" + in +
        std::to_string(run.facts.leafLine) + "\n#1 ChainMiddle" + in +
        std::to_string(run.facts.middleLine) + "\n#2 ChainOuter" + in +
        std::to_string(run.facts.outerLine) + "\n#3 main" + in;
    EXPECT_NE(run.err.find(stack), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n(no terminal or display; answered Ignore)"), std::string::npos);
    // No more than eight frames.
    const std::size_t at = run.err.find("Call stack:\n");
    ASSERT_NE(at, std::string::npos);
    const std::string frames = run.err.substr(at, run.err.find("\n\n", at) - at);
    EXPECT_EQ(frames.find("#8 "), std::string::npos) << frames;
}

// The first eight frames, then the count of the ones left out: the log has them when the box
// was told unattended (the message is logged in its place), and nothing has them when a box
// that nobody could answer went to standard error in dialog mode.
TEST(ChainInTheBox, DeepStackShowsEightFramesAndCountsTheRest) {
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "no terminal or display");
        std::vector<std::string> options{"DIAGNOSTIC_STACK=1"};
        if (unattended) options.push_back("DIAGNOSTIC_UNATTENDED=1");
        const ClientRun run = RunClient(ChainClient(), {"deep", "20", "box"}, options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::size_t at = run.err.find("Call stack:\n");
        ASSERT_NE(at, std::string::npos) << run.err;
        // Every frame is at the one line of Deep, the assertion's and the recursion's.
        const std::string first = "Call stack:\n#0 Deep at stack_client.c:";
        ASSERT_EQ(run.err.compare(at, first.size(), first), 0) << run.err;
        const std::string line = run.err.substr(
            at + first.size(), run.err.find('\n', at + first.size()) - at - first.size());
        std::string expected = "Call stack:\n";
        for (int i = 0; i < 8; ++i)
            expected += "#" + std::to_string(i) + " Deep at stack_client.c:" + line + "\n";
        ASSERT_EQ(run.err.compare(at, expected.size(), expected), 0) << run.err;
        // Twenty calls of Deep and main at least: thirteen more.
        const std::string more =
            run.err.substr(at + expected.size(),
                           run.err.find('\n', at + expected.size()) + 2 - at - expected.size());
        std::smatch count;
        ASSERT_TRUE(
            std::regex_match(more, count,
                             std::regex(unattended ? "\\.\\.\\. ([0-9]+) more frames in the log\n\n"
                                                   : "\\.\\.\\. ([0-9]+) more frames\n\n")))
            << more;
        const std::size_t left = std::stoul(count[1]);
        EXPECT_GE(left, 13u) << more;
        if (unattended) {
            EXPECT_EQ(OnlyRecord(run).frames.size(), 8 + left) << run.log;
        } else {
            EXPECT_EQ(run.log.find(" ASSERT "), std::string::npos) << run.log;
        }
    }
}

// ---- Without debug information ---------------------------------------------------------------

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

// qddiag's output; it ends with status (1: --symbolize named no frame).
std::string RunQddiag(const std::vector<std::string>& args, const std::string& dir,
                      int status = 0) {
    qdtest::ChildOptions o;
    o.stdoutPath = dir + "qddiag.out";
    o.stderrPath = dir + "qddiag.err";
    qdtest::Child tool(QD_QDDIAG, args, o);
    EXPECT_EQ(tool.Wait(kDeadlineMs), status) << qdtest::ReadFile(dir + "qddiag.err");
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

    // Another program under the client's name: its build id is not the log's, and nothing is
    // named, which fails.
    const std::string other = qdtest::FreshDir("other-modules");
    qdtest::CopyProgram(QD_STACK_CLIENT_NODEBUG, other + BaseName(run.exe));
    const std::string refused =
        RunQddiag({"log", "--symbolize", "--modules", other, run.dir}, run.dir, 1);
    const std::string said = qdtest::ReadFile(run.dir + "qddiag.err");
    EXPECT_NE(said.find("not the log's"), std::string::npos) << said;
    EXPECT_NE(said.find("--symbolize named no frame"), std::string::npos) << said;
    const std::vector<Record> unchanged = Records(refused, &stray);
    ASSERT_EQ(unchanged.size(), 1u);
    EXPECT_TRUE(unchanged[0].frames[0].function.empty()) << refused;
}

// qddiag reads the frames as part of their message: log --json gives them as an array in the
// message's line, summary --json gives a location's stack, and neither takes a frame line for
// more of the text.
TEST(WithoutDebugInformation, QddiagGivesTheFramesOfEachMessage) {
    const ClientRun run = RunClient(ChainClient(), {"chain"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string log = RunQddiag({"log", "--json", run.dir}, run.dir);
    // One message, one line of JSON.
    EXPECT_NE(log.find("\"text\": \"v > 100\", \"frames\": [{\"index\": 0"), std::string::npos)
        << log;
    EXPECT_EQ(qdtest::Lines(log).size(), 1u) << log;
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
    const std::string out = RunQddiag({"log", "--symbolize", "--modules", modules, dir}, dir, 1);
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

// A client at a limit of three descriptors with one of its standard ones closed: the debug file
// can be opened only at that number, where the client's own writes (a printf to standard output)
// and reads would reach it. It is never kept there, and the report is logged, its frames given
// by module and offset.
TEST(WithoutDebugInformation, ADebugFileIsNeverKeptAtAStandardDescriptor) {
    const std::string linked = QD_STACK_CLIENT_LINKED;
    for (const char* closed : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("descriptor ") + closed + " closed");
        const ClientRun run = RunClient(Client{linked, {linked + ".debug"}}, {"standard", closed},
                                        {"DIAGNOSTIC_STACK=1"});
        ASSERT_EQ(run.status, 0) << "5: the debug file was kept there\n" << run.err;
        ExpectChain(run, OnlyRecord(run));
    }
}

// ---- Small thread stacks ---------------------------------------------------------------------

// A report from a thread with a small stack (a thread pool's, a C library's small default)
// carries its whole record, logged, and told in a box with its frames and logged in the box's
// place: the symbol readers' deep recursion runs on a stack of the library's own, never on
// the reporting thread's, and the box's text is kept off it too.
TEST(SmallThreadStacks, TheWholeRecordIsLoggedFromEveryStackSize) {
    for (const char* kib : {"128", "64", "32", "16"}) {
        for (const bool box : {false, true}) {
#ifdef QD_ADDRESS_SANITIZED
            // Under AddressSanitizer every frame is larger (red zones around its locals) and its
            // allocator records each allocation's stack on the thread's own: paths that take a
            // few KiB natively leave no room in 16 KiB. That size is checked natively and under
            // ThreadSanitizer.
            if (std::string(kib) == "16") continue;
#endif
            SCOPED_TRACE(std::string(kib) + " KiB" + (box ? ", a told box" : ""));
            std::vector<std::string> args{"thread", kib};
            if (box) args.push_back("box");
            const ClientRun run =
                RunClient(ChainClient(), args, {"DIAGNOSTIC_STACK=1", "DIAGNOSTIC_UNATTENDED=1"});
            ASSERT_EQ(run.status, 0) << run.err;
            const Record r = OnlyRecord(run);
            EXPECT_NE(r.message.find(" ASSERT    1, "), std::string::npos) << run.log;
            ExpectChain(run, r);
            ExpectNamesAndLines(run, r);
            EXPECT_EQ(r.frames[3].function, "ChainInThread") << run.log;
            if (box) {
                EXPECT_NE(run.err.find("\n\nCall stack:\n#0 ChainLeaf "), std::string::npos)
                    << run.err;
                EXPECT_NE(run.err.find("\n#1 ChainMiddle "), std::string::npos) << run.err;
            }
        }
    }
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

}  // namespace
