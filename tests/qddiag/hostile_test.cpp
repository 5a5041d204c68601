// qddiag given what an attacker or an unlucky day leaves where it reads: logs that are huge,
// binary, cut by NULs, ended by CRs only, full of terminal controls; profiles with a byte order
// mark or a broken section; FIFOs, links of the folder's owner and of another user at the names,
// and a link swapped in and out while root looks; a 300 MB log under an address-space limit; an
// output that cannot be written; a terminal. The tool runs as a real process each time, and
// every command that only reads leaves the folder as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "child.h"
#include "files.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fork_child.h"
#include "lock_slots.h"
#endif

namespace {

using qdtool::Contains;
using qdtool::RunTool;

// Bounds each wait for a child, so a command that blocks or polls for good fails its case after a
// minute.
constexpr int kDeadlineMs = 60000;

// Works only inside a running test: outside one, current_test_info() is null.
std::string Fresh() {
    return qdtest::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

const char kHeader[] = "* Quadrel Diagnostic Log File *\n02/09/10   11:00:38\n\n";

// A message line as the library writes it (the counter "% 4d" below 10000).
std::string Message(const std::string& time, const char* kind, int counter, const std::string& path,
                    int line, const std::string& text) {
    // The space flag puts a blank before a positive number: 1 gives "   1" and 1000 gives " 1000",
    // five characters. From 10000 on the plain "%d" is used, which keeps five. The longest int
    // takes 11 characters, so 16 bytes hold any counter.
    char number[16];
    std::snprintf(number, sizeof number, counter < 10000 ? "% 4d" : "%d", counter);
    return "02/09/10 " + time + " " + kind + " " + number + ", " + path + ", line " +
           std::to_string(line) + ". MESSAGE: " + text + "\n";
}

// Runs qddiag with a deadline: a run that blocks (on a FIFO) fails the case instead of hanging.
qdtool::RunResult RunWithDeadline(const std::vector<std::string>& args) {
    // The output is collected only after the wait. A status of -1 is what the link-swapping test
    // takes as a run that did not end.
    qdtool::Background tool(qdtool::ToolPath(), args);
    qdtool::RunResult r;
    r.status = tool.Wait(kDeadlineMs);
    r.out = tool.Out();
    r.err = tool.Err();
    return r;
}

// Whether text is JSON text as --json writes it: no control byte but the line ends.
bool NoRawControls(const std::string& text) {
    for (char c : text) {
        // Through unsigned char, because where char is signed a byte from 0x80 up is negative and
        // would count as below 0x20.
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7F) return false;
    }
    // C1 controls take two bytes in UTF-8, C2 80 to C2 9F. Two of them are looked for: U+0080 and
    // U+009B, the one-character form of ESC [.
    return text.find("\xc2\x80") == std::string::npos && text.find("\xc2\x9b") == std::string::npos;
}

// ---- the hostile table -----------------------------------------------------------------------

void HugeLine(const std::string& dir) {
    // 3 << 20 is 3145728 bytes of text, three times the 1048576 at which the table expects a line
    // to be cut. The short message behind it shows that reading goes on at the next line.
    qdtest::WriteFile(dir + qdtool::kLog,
                      kHeader +
                          Message("11:00:39", "TRACE", 1, "a.c", 1, std::string(3 << 20, 'x')) +
                          Message("11:00:40", "ASSERT", 2, "a.c", 2, "after"));
}
void Binary(const std::string& dir) {
    std::string bytes = kHeader;
    // A fixed seed gives the same bytes in every run, so a failure can be repeated. The arithmetic
    // is unsigned, where overflow wraps by definition.
    unsigned state = 12345;
    for (int i = 0; i < 65536; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    // The added line end closes whatever line the random bytes left open. Without it the message
    // would be the tail of that line and would not be found.
    qdtest::WriteFile(dir + qdtool::kLog,
                      bytes + "\n" + Message("11:00:40", "ASSERT", 2, "a.c", 2, "after"));
}
void Nul(const std::string& dir) {
    // The length is given, 2 + 1 + 5 = 8, because a std::string made from the bare literal would
    // end at the NUL and hold only "ok".
    qdtest::WriteFile(dir + qdtool::kLog, kHeader + Message("11:00:39", "ASSERT", 1, "a.c", 1,
                                                            std::string("ok\0after", 8)));
}
void CrOnly(const std::string& dir) {
    std::string text = kHeader + Message("11:00:39", "ASSERT", 1, "a.c", 1, "one") +
                       Message("11:00:40", "ASSERT", 2, "a.c", 2, "two");
    // The header's line ends are turned too, so the file holds no LF at all and counts as a single
    // line.
    for (char& c : text)
        if (c == '\n') c = '\r';
    qdtest::WriteFile(dir + qdtool::kLog, text);
}
// ESC, BEL, DEL and C1 (as a byte and in UTF-8) in a text, a path and the exclude list.
void Controls(const std::string& dir) {
    // The literals are split after \x9b because a hex escape takes every hex digit that follows:
    // \x9b2 would be read as one escape.
    qdtest::WriteFile(dir + qdtool::kLog,
                      kHeader + Message("11:00:39", "ASSERT", 1, "src/e\x1b[2Jx.c", 5,
                                        "bell\a esc\x1b]0;title\a csi\x9b"
                                        "2J u\xc2\x9b"
                                        "2J del\x7f"));
    // Split for the same reason: the c of "c.c" is a hex digit and would be drawn into the escape.
    qdtest::WriteFile(dir + qdtool::kIni,
                      "[DIAGNOSTIC_OPTIONS]\r\nEXCLUDE_LINE=a\x1b[31m.c,1;b\x9b"
                      "c.c,2\r\n");
}
void BomProfile(const std::string& dir) {
    qdtest::WriteFile(
        dir + qdtool::kIni,
        "\xEF\xBB\xBF[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_MODE=2\r\nDIAGNOSTC_MODE=1\r\n");
}
void BrokenSection(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni,
                      "[DIAGNOSTIC_OPTIONS]\r\n[broken\r\nDIAGNOSTIC_MODE=2\r\n");
}
void LogIsADirectory(const std::string& dir) { qdtest::CreateDir(dir + qdtool::kLog); }
void NoLog(const std::string&) {}
#ifndef _WIN32
// Nothing ever writes to the FIFO, so a plain blocking open for reading would wait until the
// deadline. The cases pass only if the tool finds out what the name is without such a wait.
void FifoLog(const std::string& dir) { mkfifo((dir + qdtool::kLog).c_str(), 0666); }
void FifoProfile(const std::string& dir) { mkfifo((dir + qdtool::kIni).c_str(), 0666); }
void OwnLinkLog(const std::string& dir) {
    // The link's target is relative, so it is resolved from the link's own folder, and status must
    // show it as stored: "real.txt" without a path.
    qdtest::WriteFile(dir + "real.txt",
                      kHeader + Message("11:00:39", "ASSERT", 1, "a.c", 1, "through the link"));
    (void)!symlink("real.txt", (dir + qdtool::kLog).c_str());
}
void PlantedLinkLog(const std::string& dir) {
    qdtest::WriteFile(dir + "real.txt",
                      kHeader + Message("11:00:39", "ASSERT", 1, "a.c", 1, "through the link"));
    // The folder is opened to everyone before the link is planted, since another user needs write
    // permission there to create a name. The target is an ordinary readable log, so a refusal can
    // only be due to the link.
    qdtool::ChangeMode(dir, 0777);
    qdtool::PlantLink("real.txt", dir + qdtool::kLog);
}
// The "!" uses the result of symlink; a cast to void alone does not quiet the compilers that warn
// about an ignored result. If the link is not made, the case's own expectations fail.
void NullLog(const std::string& dir) { (void)!symlink("/dev/null", (dir + qdtool::kLog).c_str()); }
void PlantedNullLog(const std::string& dir) {
    // Mode 01777 has the sticky bit, as /tmp has; PlantedLinkLog uses 0777 without it. The
    // expected refusal is the same in both kinds of folder.
    qdtool::ChangeMode(dir, 01777);
    qdtool::PlantLink("/dev/null", dir + qdtool::kLog);
}
// Kept logs asked for where a start cannot keep any: the log behind the owner's link, or the
// null device.
void KeepingOwnLinkLog(const std::string& dir) {
    // The profile asks for two kept logs, and the log is then set up as in the case without
    // keeping, so the warning in the status comes from the combination.
    qdtest::WriteFile(dir + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_LOG_KEEP=2\r\n");
    OwnLinkLog(dir);
}
void KeepingNullLog(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_LOG_KEEP=2\r\n");
    NullLog(dir);
}
// /dev/zero has neither an end nor a line end, so a tool that started reading it would not come to
// a stop. Unlike the null device it must be refused, although the link is the owner's in both
// cases.
void ZeroLog(const std::string& dir) { (void)!symlink("/dev/zero", (dir + qdtool::kLog).c_str()); }
void NullProfile(const std::string& dir) {
    (void)!symlink("/dev/null", (dir + qdtool::kIni).c_str());
}
void PlantedLinkProfile(const std::string& dir) {
    // The target holds a valid profile, so what the status reports is about the link and not about
    // the contents.
    qdtest::WriteFile(dir + "real.ini", "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_MODE=2\r\n");
    qdtool::ChangeMode(dir, 0777);
    qdtool::PlantLink("real.ini", dir + qdtool::kIni);
}
#endif

// One run of the tool: setUp fills a new folder, then args run on it. A command that fails on a
// folder has a row of its own beside the status row for the same folder.
struct Hostile {
    const char* name;
    void (*setUp)(const std::string& dir);
    std::vector<std::string> args;  // the folder is appended
    int status;
    // All parts must be found, in any order. An empty list demands nothing of a run that succeeds;
    // a run that fails must leave standard output empty in any case.
    std::vector<std::string> out;  // each in standard output
    // Empty means that standard error is not looked at, not that it must be empty.
    std::string err;               // in standard error
    // Set on the rows whose link is planted by another user, which takes the right to change user.
    // It comes last and has a default, so the other rows can leave it out.
    bool needsRoot = false;
};

std::vector<Hostile> HostileCases() {
    // Built with its length, as in Nul, so that the expected text goes on past the NUL.
    const std::string nulText("ok\0after", 8);
    const std::string kNull =
        "is the null device: every line written to it is discarded, and it reads as an empty log";
    // Rows share a name when several commands run on the same setup. In the rows below, status
    // ends with 0 even where the log or the profile is refused, because describing that is its
    // job; log, summary, exclude and enable end with 1 and give the reason on standard error.
    return {
        {"a line of 3 MiB",
         &HugeLine,
         {"summary"},
         0,
         {"Messages  2", "Cut       1 lines longer than 1048576 bytes"},
         ""},
        {"a line of 3 MiB",
         &HugeLine,
         {"log", "--json"},
         0,
         {"\"textCut\": true", "\"text\": \"after\""},
         "1 lines longer than 1048576 bytes"},
        {"a line of 3 MiB", &HugeLine, {"log"}, 0, {"MESSAGE: after"}, "1 lines longer than"},
        {"binary bytes", &Binary, {"summary", "--json"}, 0, {"\"messages\": 1,"}, ""},
        {"binary bytes", &Binary, {"log", "--json"}, 0, {"\"text\": \"after\""}, ""},
        {"binary bytes", &Binary, {"log"}, 0, {"MESSAGE: after"}, ""},
        {"binary bytes", &Binary, {"status"}, 0, {"Messages      1"}, ""},
        {"a NUL inside a line", &Nul, {"log"}, 0, {"MESSAGE: " + nulText + "\n"}, ""},
        {"a NUL inside a line", &Nul, {"log", "--json"}, 0, {"\"text\": \"ok\\u0000after\""}, ""},
        {"a NUL inside a line", &Nul, {"summary"}, 0, {"  " + nulText + "\n"}, ""},
        // Lines end at an LF only, as the library reads them: one line, no message.
        {"CR-only line ends", &CrOnly, {"summary"}, 0, {"Messages  0", "Malformed 1 lines"}, ""},
        {"CR-only line ends", &CrOnly, {"log"}, 0, {"MESSAGE: one"}, ""},
        {"controls in a text, a path and the list",
         &Controls,
         {"log", "--json"},
         0,
         {"\"path\": \"src/e\\u001b[2Jx.c\"",
          "\"text\": \"bell\\u0007 esc\\u001b]0;title\\u0007 csi\\u009b2J u\\u009b2J del\\u007f\""},
         ""},
        {"controls in a text, a path and the list",
         &Controls,
         {"status", "--json"},
         0,
         {"\"EXCLUDE_LINE\": \"a\\u001b[31m.c,1;b\\u009bc.c,2\""},
         ""},
        {"controls in a text, a path and the list",
         &Controls,
         {"summary", "--json"},
         0,
         {"\"key\": \"e\\u001b[2Jx.c,5\""},
         ""},
        {"a profile with a byte order mark",
         &BomProfile,
         {"status"},
         0,
         {"Mode          2 (dialog)", "Profile note  line 3: unknown key DIAGNOSTC_MODE"},
         ""},
        {"a '[' line without ']'",
         &BrokenSection,
         {"status"},
         0,
         {"Mode          2 (dialog)", "Profile note  line 2: \"[broken\" is not KEY=VALUE"},
         ""},
        {"a directory at the log's name", &LogIsADirectory, {"log"}, 1, {}, "it is a directory"},
        {"no log", &NoLog, {"summary"}, 1, {}, "it is missing"},
#ifndef _WIN32
        {"a FIFO at the log's name", &FifoLog, {"log"}, 1, {}, "it is not a regular file"},
        {"a FIFO at the log's name", &FifoLog, {"summary"}, 1, {}, "it is not a regular file"},
        {"a FIFO at the log's name", &FifoLog, {"log", "--json"}, 1, {}, "not a regular file"},
        {"a FIFO at the log's name",
         &FifoLog,
         {"exclude", "--message", "1"},
         1,
         {},
         "it is not a regular file"},
        {"a FIFO at the log's name",
         &FifoLog,
         {"status"},
         0,
         {"is not a regular file (a pipe, socket or device)"},
         ""},
        {"a FIFO at the profile's name",
         &FifoProfile,
         {"status"},
         0,
         {"QDDIAGNOSTIC.INI: not a regular file"},
         ""},
        {"a FIFO at the profile's name",
         &FifoProfile,
         {"enable"},
         1,
         {},
         "QDDIAGNOSTIC.INI is not a regular file"},
        {"a link of the folder's owner at the log's name",
         &OwnLinkLog,
         {"log"},
         0,
         {"MESSAGE: through the link"},
         ""},
        {"a link of the folder's owner at the log's name",
         &OwnLinkLog,
         {"status"},
         0,
         {"QDDIAGNOSTIC.TXT: a symbolic link to real.txt, which the library follows: a regular "
          "file"},
         ""},
        {"another user's link at the log's name",
         &PlantedLinkLog,
         {"log"},
         1,
         {},
         "it is a symbolic link that the library does not follow",
         true},
        {"another user's link at the log's name",
         &PlantedLinkLog,
         {"summary"},
         1,
         {},
         "it is a symbolic link that the library does not follow",
         true},
        {"another user's link at the log's name",
         &PlantedLinkLog,
         {"status"},
         0,
         {"a program started here fails to initialise: "},
         "",
         true},
        {"another user's link at the profile's name",
         &PlantedLinkProfile,
         {"status"},
         0,
         {"QDDIAGNOSTIC.INI: a symbolic link that the library does not follow"},
         "",
         true},
        // The owner's way to discard the log: an empty log to read, and a start that works.
        {"the owner's link to the null device at the log's name", &NullLog, {"log"}, 0, {}, kNull},
        {"the owner's link to the null device at the log's name",
         &NullLog,
         {"log", "--json"},
         0,
         {},
         kNull},
        {"the owner's link to the null device at the log's name",
         &NullLog,
         {"summary"},
         0,
         {"Messages  0"},
         kNull},
        {"the owner's link to the null device at the log's name",
         &NullLog,
         {"status"},
         0,
         {"QDDIAGNOSTIC.TXT: a symbolic link to /dev/null, which the library follows: the null "
          "device, where every line the library logs is discarded",
          "a program started here initialises"},
         ""},
        {"the owner's link to the null device at the log's name",
         &NullLog,
         {"status", "--json"},
         0,
         {"\"kind\": \"null\"", "\"succeeds\": true"},
         ""},
        {"the owner's link at the log's name, keeping logs",
         &KeepingOwnLinkLog,
         {"status"},
         0,
         {"Warning       DIAGNOSTIC_LOG_KEEP=2, but the log is a symbolic link: every start "
          "empties the file it leads to, and nothing is kept"},
         ""},
        {"the owner's link to the null device at the log's name, keeping logs",
         &KeepingNullLog,
         {"status"},
         0,
         {"Warning       DIAGNOSTIC_LOG_KEEP=2, but the log is the null device: its lines are "
          "discarded, and nothing is kept",
          "a program started here initialises"},
         ""},
        {"another user's link to the null device at the log's name",
         &PlantedNullLog,
         {"log"},
         1,
         {},
         "it is a symbolic link that the library does not follow",
         true},
        {"another user's link to the null device at the log's name",
         &PlantedNullLog,
         {"status"},
         0,
         {"a program started here fails to initialise: "},
         "",
         true},
        {"the owner's link to the zero device at the log's name",
         &ZeroLog,
         {"log"},
         1,
         {},
         "it is not a regular file"},
        {"the owner's link to the zero device at the log's name",
         &ZeroLog,
         {"summary"},
         1,
         {},
         "it is not a regular file"},
        {"the owner's link to the zero device at the log's name",
         &ZeroLog,
         {"status"},
         0,
         {"is not a regular file (a pipe, socket or device)", "fails to initialise"},
         ""},
        {"the owner's link to the null device at the profile's name",
         &NullProfile,
         {"status"},
         0,
         {"QDDIAGNOSTIC.INI: a symbolic link to /dev/null, which the library follows: the null "
          "device, which the library does not read as a profile",
          "fails to initialise"},
         ""},
        {"the owner's link to the null device at the profile's name",
         &NullProfile,
         {"enable"},
         1,
         {},
         "is the null device, not a profile"},
#endif
    };
}

TEST(QddiagHostile, EachLogAndProfileGetsADefinedOutcomeAndNothingChanges) {
    for (const Hostile& c : HostileCases()) {
        // The first two arguments are part of the trace because the name alone does not tell rows
        // with the same setup apart.
        SCOPED_TRACE(std::string(c.name) + ": " + c.args[0] +
                     (c.args.size() > 1 ? " " + c.args[1] : ""));
        // Goes on to the next row; GTEST_SKIP would leave the whole test and lose the rows that
        // need no privileges.
        if (c.needsRoot && !qdtool::CanDropPrivileges()) continue;
        const std::string dir = Fresh();
        c.setUp(dir);
        // Taken after the setup and before the run, so the comparison below shows only what the
        // tool did. It holds for the enable rows as well: they are refused and must leave the
        // folder untouched.
        const std::string before = qdtool::Listing(dir);
        std::vector<std::string> args = c.args;
        args.push_back(dir);
        const qdtool::RunResult r = RunWithDeadline(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& part : c.out) EXPECT_PRED2(Contains, r.out, part);
        // The braces here and below keep the macro's own if and else apart from this if.
        if (!c.err.empty()) {
            EXPECT_PRED2(Contains, r.err, c.err);
        }
        // A failure must not leave part of a result on standard output, where a script could take
        // it for a whole one.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "");
        }
        // The values in std::vector are strings, so this compares contents. Only JSON output is
        // held to the rule on controls: the plain log passes them on when it is not writing to a
        // terminal.
        if (std::find(c.args.begin(), c.args.end(), "--json") != c.args.end()) {
            EXPECT_TRUE(NoRawControls(r.out)) << r.out.substr(0, 2000);
        }
        EXPECT_EQ(qdtool::Listing(dir), before);
        // The setup's address identifies the row. The removal must come after the listing is
        // compared, or it would itself show up as a change.
        if (c.setUp == &HugeLine) qdtest::RemoveFile(dir + qdtool::kLog);  // 3 MiB, kept no longer
    }
}

// ---- log --json is JSON Lines ----------------------------------------------------------------

TEST(QddiagHostile, LogJsonIsOneObjectAMessageWithItsFile) {
    const std::string dir = Fresh();
    qdtest::WriteFile(dir + qdtool::kLog,
                      kHeader + Message("11:00:39", "ASSERT", 1, "src/a.c", 1, "two\nlines") +
                          "    #0 0x1000 prog+0x1000 Leaf a.c:3\n" +
                          Message("11:00:40", "TRACE", 2, "b.c", 7, "t") +
                          "02/09/10 11:00:41 NOTICE    0, .\\qddebug, line 0. MESSAGE: n\n");
    const qdtool::RunResult r = RunTool({"log", "--json", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = qdtest::Lines(r.out);
    // Five lines after the header give three objects: the continuation line and the frame belong
    // to the first message.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const std::string file = "{\"log\": " + qdtool::JsonString(dir + qdtool::kLog) + ", ";
    for (const std::string& l : lines) {
        // rfind with position 0 tests only the start of the line, so the file must be the object's
        // first member.
        EXPECT_EQ(l.rfind(file, 0), 0u) << l;
        EXPECT_EQ(l.back(), '}') << l;
    }
    // The key is the file name without its folder plus the line: "src/a.c" and 1 give "a.c,1". The
    // expected part stops at a comma because the frame has further members that are not checked
    // here.
    EXPECT_PRED2(Contains, lines[0],
                 "\"lineNumber\": 4, \"time\": \"02/09/10 11:00:39\", \"kind\": \"ASSERT\", "
                 "\"counter\": 1, \"path\": \"src/a.c\", \"line\": 1, \"key\": \"a.c,1\", "
                 "\"text\": \"two\\nlines\", \"frames\": [{\"index\": 0, \"address\": \"0x1000\", "
                 "\"module\": \"prog\", \"offset\": \"0x1000\", \"function\": \"Leaf\", "
                 "\"file\": \"a.c\", \"line\": 3,");
    // A message without frames still has the member, as an empty array, and the closing brace
    // shows that it is the last one.
    EXPECT_PRED2(Contains, lines[1], "\"key\": \"b.c,7\", \"text\": \"t\", \"frames\": []}");
    EXPECT_PRED2(Contains, lines[2], "\"kind\": \"NOTICE\", \"counter\": 0");
    EXPECT_PRED2(Contains, lines[2], "\"key\": null");
    // --kind keeps its meaning.
    EXPECT_EQ(qdtest::Lines(RunTool({"log", "--json", "--kind", "trace", dir}).out).size(), 1u);
}

// ---- output that cannot be written -----------------------------------------------------------

TEST(QddiagHostile, AnOutputThatCannotBeWrittenIsAFailure) {
    const std::string dir = Fresh();
    // An assertion and a trace, but nothing of the kind "critical": the last row thus selects no
    // message and has nothing to write.
    qdtest::WriteFile(dir + qdtool::kLog, kHeader +
                                              Message("11:00:39", "ASSERT", 1, "a.c", 1, "x") +
                                              Message("11:00:40", "TRACE", 2, "a.c", 2, "y"));
    // All rows run in the one folder, in order. The mode row really edits the profile, so it
    // stands near the end, where the one row behind it only selects log messages.
    const struct {
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {{"log", dir}, 1},
        {{"log", "--json", dir}, 1},
        {{"log", "--kind", "trace", dir}, 1},
        // Following ends at the first write that fails, instead of polling on for good.
        {{"log", "--follow", dir}, 1},
        {{"summary", dir}, 1},
        {{"summary", dir + qdtool::kLog, dir + qdtool::kLog}, 1},
        {{"summary", "--json", dir}, 1},
        {{"status", dir}, 1},
        {{"status", "--json", dir}, 1},
        {{"help"}, 1},
        {{"log", "--help"}, 1},
        {{"exclude", "--dry-run", "a.c:1", dir}, 1},
        // Said, though written: the edit is made, its line is lost, and the status says so.
        {{"mode", "dialog", dir}, 1},
        // Nothing to write, nothing lost.
        {{"log", "--kind", "critical", dir}, 0},
    };
    for (const auto& row : rows) {
        // The help row has one argument, and 1 % 1 = 0 shows it twice instead of reading past the
        // end; for longer rows the index is 1.
        SCOPED_TRACE(row.args[0] + " " + row.args[1 % row.args.size()]);
        qdtest::ChildOptions o;
        // Every write to /dev/full fails with ENOSPC, as on a full disk. Standard error goes to a
        // real file so that the message can still be read.
        o.stdoutPath = "/dev/full";
        o.stderrPath = dir + "err.txt";
        qdtest::Child tool(qdtool::ToolPath(), row.args, o);
        EXPECT_EQ(tool.Wait(kDeadlineMs), row.status);
        const std::string err = qdtest::ReadFile(dir + "err.txt");
        // Compares two truth values: the message must be there when a failure is expected, and
        // must be missing when the row expects 0.
        EXPECT_EQ(Contains(err, "qddiag: cannot write the output: No space left on device"),
                  row.status != 0)
            << err;
    }
}

// ---- a terminal ------------------------------------------------------------------------------

#ifndef _WIN32
// qddiag on a pseudo-terminal: everything it writes there, CR LF made LF.
std::string OnTerminal(const std::vector<std::string>& args) {
    int master = -1;
    // The child gets a copy of the stdio buffers, so they are emptied before the fork and no
    // pending text exists twice.
    std::fflush(nullptr);
    // forkpty makes the new terminal the child's standard input, output and error, so the text
    // read from master holds both output streams.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    // This text contains none of the expected parts, so a machine without pseudo-terminals fails
    // the test with a readable reason.
    if (child < 0) return "(no pseudo-terminal)";
    if (child == 0) {
        std::vector<char*> argv;
        const std::string tool = qdtool::ToolPath();
        // execv takes pointers to non-const char but does not change the strings. They belong to
        // tool and args, which must live until the call.
        argv.push_back(const_cast<char*>(tool.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The alarm outlives execv and ends the tool after 60 seconds, which closes its side of
        // the terminal and so ends the parent's read loop too.
        alarm(60);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffers that the child
        // copied from the test program.
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has ended
        seen.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Waits only after everything is read: a child with more output than the terminal buffers
    // would block in its write and never end. The call also collects the child, whose status is
    // not checked.
    waitpid(child, &status, 0);
    close(master);
    std::string out;
    // Only a CR directly before an LF goes, since the terminal adds that one on output. A CR of
    // the tool's own at another place stays visible.
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!(seen[i] == '\r' && i + 1 < seen.size() && seen[i + 1] == '\n')) out += seen[i];
    return out;
}

// On a terminal, controls from the log and the profile show as '?', as in the library's box:
// none reaches the terminal, and a NUL does not cut the line.
TEST(QddiagHostile, ATerminalGetsNoControlFromTheFiles) {
    const std::string dir = Fresh();
    Controls(dir);
    // Adds a second message by writing the existing text back with the new one behind it, so the
    // escape sequences and the NUL are tested in one log.
    qdtest::WriteFile(dir + qdtool::kLog,
                      qdtest::ReadFile(dir + qdtool::kLog) +
                          Message("11:00:40", "TRACE", 2, "n.c", 3, std::string("ok\0after", 8)));
    // Each control becomes one '?', and what follows it stays: ESC [2J shows as "?[2J". U+009B is
    // two bytes in UTF-8 but also gives a single '?', as the lone byte 9B does.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    } rows[] = {
        {{"log", dir},
         {"src/e?[2Jx.c, line 5. MESSAGE: bell? esc?]0;title? csi?2J u?2J del?\n",
          "MESSAGE: ok?after\n"}},
        {{"summary", dir}, {"e?[2Jx.c,5  src/e?[2Jx.c, line 5", "bell? esc?]0;title? csi?2J"}},
        {{"status", dir}, {"EXCLUDE_LINE  a?[31m.c,1;b?c.c,2\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        const std::string seen = OnTerminal(row.args);
        for (const std::string& s : row.shown) EXPECT_PRED2(Contains, seen, s);
        // The search for 9B is by byte, so it also finds the second byte of U+009B in UTF-8.
        for (const char* control : {"\x1b", "\a", "\x7f", "\x9b"})
            EXPECT_FALSE(Contains(seen, control)) << seen;
        // Searched as a character: a string literal holding only a NUL would become an empty
        // string, which is found in any text.
        EXPECT_EQ(seen.find('\0'), std::string::npos) << seen;
    }
}
#endif

// ---- a link swapped in and out ---------------------------------------------------------------

#ifndef _WIN32
// A user swaps, in a folder of theirs, a link (to a name in a folder only root may write) and
// a FIFO in and out of the log's and the profile's names, each swap one atomic exchange, for
// a bounded time, while root runs qddiag's reading commands there again and again: no run
// creates the file the link leads to, none waits on the FIFO.
TEST(QddiagHostile, ALinkOrFifoSwappedInNeverMakesRootCreateOrWait) {
    if (!qdtool::CanDropPrivileges()) GTEST_SKIP() << "the swapping user is uid 65534: needs root";
    const std::string root = Fresh();
    const std::string guarded = root + "guarded/";  // root's, mode 0755
    const std::string theirs = root + "theirs/";    // uid 65534's
    // The names end in a slash so that files can be appended directly; substr drops it for the
    // creation of the folder.
    ASSERT_TRUE(qdtest::CreateDir(guarded.substr(0, guarded.size() - 1)));
    ASSERT_TRUE(qdtest::CreateDir(theirs.substr(0, theirs.size() - 1)));
    qdtool::ChangeMode(guarded, 0755);
    qdtest::WriteFile(theirs + qdtool::kLog,
                      kHeader + Message("11:00:39", "ASSERT", 1, "a.c", 1, "x"));
    qdtest::WriteFile(theirs + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_MODE=1\r\n");
    // Both links dangle on purpose. An open that follows one and may create files would make the
    // missing target in guarded, where the listing at the end would show it.
    ASSERT_EQ(symlink((guarded + "created.txt").c_str(), (theirs + "link.txt").c_str()), 0);
    ASSERT_EQ(symlink((guarded + "created.ini").c_str(), (theirs + "link.ini").c_str()), 0);
    ASSERT_EQ(mkfifo((theirs + "fifo.txt").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo((theirs + "fifo.ini").c_str(), 0666), 0);
    // The empty name stands for the folder itself, which the swapping user must own to rename in
    // it. lchown changes the links themselves; chown would follow them and fail, as their targets
    // do not exist.
    for (const char* name : {"", "QDDIAGNOSTIC.TXT", "QDDIAGNOSTIC.INI", "link.txt", "link.ini",
                             "fifo.txt", "fifo.ini"})
        ASSERT_EQ(lchown((theirs + name).c_str(), 65534, 65534), 0) << name;

    qdtest::ChildOptions as;
    as.unprivileged = true;
    // Both files lie in root and not in theirs, so they do not mix with the names being swapped.
    as.stdoutPath = root + "swaps.txt";
    as.stderrPath = root + "swapper-err.txt";
    // Starts this test program again in the role defined below. It swaps for 4000 ms while the
    // loop here runs for 3000 ms, so that the swapping covers the runs; a round begun just before
    // the end may take a little longer.
    qdtest::Child swapper(qdtest::ExePath(), qdtest::RoleArgs("swap_names", {theirs, "4000"}), as);
    ASSERT_TRUE(swapper.started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    int runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"status", theirs},
                 {"status", "--json", theirs},
                 {"log", theirs},
                 {"summary", theirs},
                 {"exclude", "--dry-run", "--message", "1", theirs}}) {
            const qdtool::RunResult r = RunWithDeadline(args);
            // Any status will do, since the name may be a log, a link or a FIFO at the moment it
            // is opened. Only a run that did not end is a failure.
            ASSERT_NE(r.status, -1) << args[0] << " did not end: " << r.err;
            ++runs;
        }
    }
    EXPECT_EQ(swapper.Wait(kDeadlineMs), 0) << qdtest::ReadFile(root + "swapper-err.txt");
    const std::string swaps = qdtest::ReadFile(root + "swaps.txt");
    // Without at least one exchange the test would pass and prove nothing.
    EXPECT_GT(std::atol(swaps.c_str()), 0) << swaps;
    // guarded was created empty and nothing here writes to it, so any entry was made by root
    // following a link.
    EXPECT_EQ(qdtool::Listing(guarded), "")
        << "after " << runs << " runs and " << swaps << " swaps";
}

// The swapping user: exchanges the log and the profile with a link and a FIFO, and back, until
// the time given (in ms) has passed; prints the number of exchanges.
QD_ROLE(swap_names) {
    const std::string dir = args.at(0);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(args.at(1)));
    long swaps = 0;
    const char* const pairs[][2] = {{"QDDIAGNOSTIC.TXT", "link.txt"},
                                    {"QDDIAGNOSTIC.TXT", "fifo.txt"},
                                    {"QDDIAGNOSTIC.INI", "link.ini"},
                                    {"QDDIAGNOSTIC.INI", "fifo.ini"}};
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& pair : pairs) {
            const std::string a = dir + pair[0], b = dir + pair[1];
            for (int twice = 0; twice < 2; ++twice) {
                if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
                    std::perror("renameat2");
                    return 1;
                }
                ++swaps;
            }
        }
    }
    std::printf("%ld\n", swaps);
    return 0;
}
#endif

#ifndef _WIN32
// args: a file, a file to create once locked. As another user who may read the file: holds a
// read lock on whatever file the name leads to, taking one on each file that comes to the name
// (every rewrite puts a new one there), until killed.
QD_ROLE(read_lock_each_file) {
    ino_t locked = 0;
    bool said = false;
    for (;;) {
        struct stat st;
        if (stat(args.at(0).c_str(), &st) == 0 && st.st_ino != locked) {
            const int fd = open(args.at(0).c_str(), O_RDONLY | O_CLOEXEC);
            struct flock lock = {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0) locked = st.st_ino;
            if (!said && locked != 0) said = qdtest::WriteFile(args.at(1), "");
        }
        usleep(200);
    }
}

// Another user takes the names of a user's lock objects in shared memory (a user without a
// runtime folder of its own), which sends the user's processes to a lock elsewhere, and holds
// read locks on the user's readable profile as each rewrite puts a new one there. Two qddiag
// runs at a time exclude a location each, again and again: no edit is lost, for the lock the
// user's runs share lies where the other user cannot reach it.
TEST(QddiagHostile, AnotherUsersReadLockBehindAPlantedNameLosesNoEdit) {
    if (!qdtool::CanDropPrivileges()) GTEST_SKIP() << "the other user is uid 65534: needs root";
    constexpr int kVictim = 65533, kEdits = 30;
    const std::string dir = Fresh(), home = dir + "home", signals = dir + "signals/";
    ASSERT_TRUE(qdtest::CreateDir(home) && qdtest::CreateDir(signals));
    qdtool::ChangeMode(home, 0700);
    qdtool::ChangeMode(signals, 0777);
    for (const std::string& p : {dir, home}) ASSERT_EQ(chown(p.c_str(), kVictim, kVictim), 0);
    qdtool::RunOptions victim;
    victim.uid = kVictim;
    victim.env = {"HOME=" + home};
    const int status = qdtest::RunInChild([&] {
        if (!qdtest::UseOwnSharedMemory()) return 90;
        const int planted = qdtest::RunUnprivileged([] {
            for (const char* purpose : {"LOCK_QDDIAGNOSTIC", "LOCK_QDDIAGNOSTIC_INI"}) {
                const std::string name = "/dev/shm/" + std::string(purpose) + ".65533";
                const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, 16384) != 0) return 1;
                close(fd);
            }
            return 0;
        });
        EXPECT_TRUE(qdtest::ExitedWith(planted, 0));
        EXPECT_EQ(RunTool({"exclude", "first.cpp:1", dir}, victim).status, 0);
        qdtest::ChildOptions other;
        other.unprivileged = true;
        const std::string locked = signals + "locked";
        qdtest::Child reader(qdtest::ExePath(),
                             qdtest::RoleArgs("read_lock_each_file", {dir + qdtool::kIni, locked}),
                             other);
        EXPECT_TRUE(qdtool::AwaitFile(locked, kDeadlineMs));
        // Two loops at once, each a shell running qddiag once an exclusion, as a script would.
        auto loop = [&](const char* file) {
            return "for i in $(seq 1 " + std::to_string(kEdits) + "); do '" + qdtool::ToolPath() +
                   "' exclude " + file + ":$i '" + dir + "' >/dev/null || exit 1; done";
        };
        qdtool::Background a("/bin/sh", {"-c", loop("a.cpp")}, victim);
        qdtool::Background b("/bin/sh", {"-c", loop("b.cpp")}, victim);
        EXPECT_EQ(a.Wait(kDeadlineMs), 0) << a.Err();
        EXPECT_EQ(b.Wait(kDeadlineMs), 0) << b.Err();
        std::vector<std::string> excluded;
        for (const std::string& line : qdtest::Lines(qdtest::ReadFile(dir + qdtool::kIni))) {
            if (line.compare(0, 13, "EXCLUDE_LINE=") != 0) continue;
            std::size_t from = 13;
            for (std::size_t end; (end = line.find(';', from)) != std::string::npos; from = end + 1)
                excluded.push_back(line.substr(from, end - from));
            excluded.push_back(line.substr(from));
        }
        for (const char* file : {"a.cpp", "b.cpp"})
            for (int i = 1; i <= kEdits; ++i) {
                const std::string entry = file + std::string(",") + std::to_string(i);
                EXPECT_NE(std::find(excluded.begin(), excluded.end(), entry), excluded.end())
                    << entry << " lost";
            }
        return qdtest::ChildOutcome();
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
}
#endif

// ---- a log of 300 MB -------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QDDIAG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QDDIAG_SANITIZED 1
#endif
#endif

// A log of 300 MB, made of one block written again and again: 1000 messages from 10 locations,
// each an assertion or a trace. qddiag sums it up within an address-space limit of 200 MB (on
// POSIX; under wine the limit would bind wine itself, so the run there has none).
TEST(QddiagHostile, A300MegabyteLogIsSummedUpWithinTwoHundredMegabytes) {
#ifdef QDDIAG_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    const std::string dir = Fresh();
    // File, line and kind all depend on i % 10, as its parity is that of i. Each block thus has
    // ten locations with 100 messages each, and every location has a single kind.
    std::string block;
    for (int i = 0; i < 1000; ++i)
        block += Message("11:00:39", i % 2 == 0 ? "ASSERT" : "TRACE", i + 1,
                         "src/file" + std::to_string(i % 10) + ".cpp", 100 + i % 10,
                         "condition " + std::to_string(i) + " of a block held");
    // 300u << 20 is 314572800 and fits in 32 unsigned bits. The division rounds down, so the added
    // block brings the log above that size.
    const std::size_t blocks = (300u << 20) / block.size() + 1;
    {
        // The inner scope closes the stream, which writes out its last buffer before the tool
        // reads the file.
        std::ofstream log(dir + qdtool::kLog, std::ios::binary);
        log << kHeader;
        for (std::size_t i = 0; i < blocks; ++i)
            log.write(block.data(), static_cast<std::streamsize>(block.size()));
        ASSERT_TRUE(log.good());
    }
    // Deletes the large file when the test is left by any path from here on, also after a failed
    // check.
    struct Removed {
        std::string path;
        ~Removed() { qdtest::RemoveFile(path); }
    } removed{dir + qdtool::kLog};
    const std::string messages = std::to_string(blocks * 1000);
    // 1000 messages over ten locations make 100 a location in each block; half of the 1000 are
    // assertions, hence the 500 below.
    const std::string each = std::to_string(blocks * 100);
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> out;
    } rows[] = {
        {{"summary", "--json", dir},
         {"\"messages\": " + messages + ",", "\"ASSERT\": " + std::to_string(blocks * 500) + ",",
          "\"count\": " + each + ",", "\"moreLocations\": 0", "\"malformed\": 0,"}},
        {{"log", "--kind", "critical", dir}, {}},
        {{"status", dir}, {"Messages      " + messages + ", the first at 02/09/10 11:00:39"}},
        {{"exclude", "--dry-run", "--message", "1000", dir},
         {"would write EXCLUDE_LINE=file9.cpp,109"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
#ifdef _WIN32
        const qdtool::RunResult r = RunTool(row.args);
#else
        // The word after the command text becomes $0, here the tool, and the rest becomes "$@", so
        // no path needs quoting. The limit is in KiB: 204800 / 1024 = 200 MiB. With && the tool
        // does not run if the limit cannot be set, and exec makes the status the tool's own.
        std::vector<std::string> args = {"-c", "ulimit -v 204800 && exec \"$0\" \"$@\"",
                                         qdtool::ToolPath()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const qdtool::RunResult r = qdtool::RunProgram("/bin/sh", args);
#endif
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& part : row.out) EXPECT_PRED2(Contains, r.out, part);
    }
#endif
}

// Memory that cannot be had ends the run as a failure with a message, never an abort: 600000
// distinct locations (each kept in the summary's table) under an address-space limit of 60 MB.
TEST(QddiagHostile, MemoryThatCannotBeHadIsAFailureWithAMessage) {
#if defined(QDDIAG_SANITIZED) || defined(_WIN32)
    GTEST_SKIP() << "an address-space limit binds the sanitizers and wine before the tool";
#else
    const std::string dir = Fresh();
    {
        std::ofstream log(dir + qdtool::kLog, std::ios::binary);
        log << kHeader;
        // Path and line both change with i, so no two messages share a location and the table gets
        // a new entry for each.
        for (int i = 0; i < 600000; ++i)
            log << Message("11:00:39", "ASSERT", 1, "src/f" + std::to_string(i) + ".cpp", i,
                           "a text of forty characters, all of them!");
        ASSERT_TRUE(log.good());
    }
    struct Removed {
        std::string path;
        ~Removed() { qdtest::RemoveFile(path); }
    } removed{dir + qdtool::kLog};
    // 60000 KiB over 600000 locations is about 102 bytes for each, even if the program itself took
    // none, and that has to hold the location and the table around it.
    const qdtool::RunResult r = qdtool::RunProgram(
        "/bin/sh",
        {"-c", "ulimit -v 60000 && exec \"$0\" \"$@\"", qdtool::ToolPath(), "summary", dir});
    EXPECT_EQ(r.status, 1) << r.err;
    // Compared as a whole: a message from the runtime about an uncaught exception would be extra
    // text and fail here, and an abort would not give status 1.
    EXPECT_EQ(r.err, "qddiag: out of memory\n");
    // The summary must not print a part of its result before the memory runs out.
    EXPECT_EQ(r.out, "");
#endif
}

}  // namespace
