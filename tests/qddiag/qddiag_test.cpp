// qddiag as a person or a CI script uses it: the built tool run as a process on real folders,
// next to a program that uses the library (the peer), whose start, log and edits are the real
// library's. Each case works in a fresh folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "files.h"
#include "profile/profile_template.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using qdtool::Contains;
using qdtool::RunTool;

std::string Fresh() {
    return qdtest::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// A value of the options section as the file holds it: the first KEY=VALUE line of the section,
// key without regard to case, blanks trimmed. "<absent>" when there is none.
std::string ValueIn(const std::string& text, const std::string& key) {
    auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        s.erase(s.find_last_not_of(" \t") + 1);
        return s;
    };
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    bool inside = false;
    for (const std::string& raw : qdtest::Lines(text)) {
        const std::string line = trim(raw);
        if (!line.empty() && line[0] == '[') {
            inside = upper(line) == "[DIAGNOSTIC_OPTIONS]";
        } else if (inside && line.find('=') != std::string::npos &&
                   upper(trim(line.substr(0, line.find('=')))) == key) {
            return trim(line.substr(line.find('=') + 1));
        }
    }
    return "<absent>";
}

// The text of a regular file; "" for anything else (a pipe would block the read).
std::string RegularFileText(const std::string& path) {
#ifndef _WIN32
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
#endif
    return qdtest::ReadFile(path);
}

// A profile as a person keeps it: comments, blank lines, other sections, odd spellings.
const char kKeptProfile[] =
    "; my own notes\r\n"
    "[OTHER]\r\n"
    "KEEP=me\r\n"
    "\r\n"
    "[DIAGNOSTIC_OPTIONS]\r\n"
    ";Enable\r\n"
    "diagnostic_enable = 0\r\n"
    "\r\n"
    "DIAGNOSTIC_MODE=1\r\n"
    "EXCLUDE_LINE=a.cpp,1\r\n"
    "MY_KEY=x\r\n"
    "\r\n"
    "[LAST]\r\n"
    "Z=1\r\n";

// ---- status ----------------------------------------------------------------------------------

TEST(QddiagStatus, NamesTheFilesOfAFolderOrAProgramAsTheLibraryDoes) {
    const std::string dir = Fresh();
    const std::string peer = qdtool::PlacePeer(dir);

    qdtool::RunResult r = RunTool({"status", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, dir + qdtool::kIni + ": missing");
    EXPECT_PRED2(Contains, r.out, dir + qdtool::kLog + ": missing");
    EXPECT_PRED2(Contains, r.out, "Engine        off (from the template");
    EXPECT_PRED2(Contains, r.out, "Mode          1 (log): assertions logged");
    EXPECT_PRED2(Contains, r.out, "Start         a program started here initialises");

    // The current folder by default, and a program's folder.
    qdtool::RunOptions here;
    here.cwd = dir;
    EXPECT_PRED2(Contains, RunTool({"status"}, here).out, dir + qdtool::kIni);
    r = RunTool({"status", peer});
    EXPECT_PRED2(Contains, r.out, "Program       " + peer);

    // The library's own paths are the tool's.
    const qdtool::RunResult paths = qdtool::RunProgram(peer, {"paths"});
    ASSERT_EQ(paths.status, 0) << paths.err;
    const std::vector<std::string> lines = qdtest::Lines(paths.out);
    ASSERT_EQ(lines.size(), 2u);
    r = RunTool({"status", "--json", peer});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "\"path\": " + qdtool::JsonString(lines[0]));
    EXPECT_PRED2(Contains, r.out, "\"path\": " + qdtool::JsonString(lines[1]));
    EXPECT_PRED2(Contains, r.out, "\"options\": true");  // the library wrote its template
    EXPECT_PRED2(Contains, r.out, "\"succeeds\": true");
    EXPECT_PRED2(Contains, r.out, "\"started\": \"");
}

// The library finds its folder by the executable's real path: a link on the way leads there.
TEST(QddiagStatus, LeadsThroughALinkToTheFolderTheLibraryUses) {
#ifdef _WIN32
    GTEST_SKIP() << "the library takes the program's path as it was started: no link to follow";
#else
    const std::string dir = Fresh();
    const std::string peer = qdtool::PlacePeer(dir);
    const std::string alias = Fresh() + "alias";
    ASSERT_EQ(symlink(dir.c_str(), alias.c_str()), 0);
    const qdtool::RunResult paths = qdtool::RunProgram(alias + "/qd_qddiag_peer", {"paths"});
    EXPECT_EQ(qdtest::Lines(paths.out)[0], dir + qdtool::kIni);
    const qdtool::RunResult r = RunTool({"status", alias + "/qd_qddiag_peer"});
    EXPECT_PRED2(Contains, r.out, "Profile       " + dir + qdtool::kIni);
    EXPECT_PRED2(Contains, r.err, "leads through a link: the library looks in " + dir);
    (void)peer;
#endif
}

struct StartCase {
    const char* name;
    void (*setUp)(const std::string& dir);
    bool unprivileged;
    const char* failure;     // "" when the start succeeds
    const char* report;      // how it is reported
    bool needsRoot = false;  // the set-up plants another user's file
};

void Nothing(const std::string&) {}
void LogIsADirectory(const std::string& dir) { qdtest::CreateDir(dir + qdtool::kLog); }
void LogIsADirectoryEngineOn(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=1\r\n");
    qdtest::CreateDir(dir + qdtool::kLog);
}
void LogIsADirectoryUnattended(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni,
                      "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=1\r\nDIAGNOSTIC_UNATTENDED=1\r\n");
    qdtest::CreateDir(dir + qdtool::kLog);
}
void ProfileIsADirectory(const std::string& dir) { qdtest::CreateDir(dir + qdtool::kIni); }
#ifndef _WIN32
// A link of the folder's owner: the library follows it, and creates the log where it leads.
void LogIsAnOwnLink(const std::string& dir) {
    (void)!symlink("elsewhere.txt", (dir + qdtool::kLog).c_str());
}
// Another user's link in a folder others may write: the library does not follow it.
void LogIsAPlantedLink(const std::string& dir) {
    qdtool::ChangeMode(dir, 0777);
    qdtool::PlantLink("elsewhere.txt", dir + qdtool::kLog);
}
void LogIsAPipe(const std::string& dir) { mkfifo((dir + qdtool::kLog).c_str(), 0666); }
// The owner discards the log: the library takes the null device as the log. The engine is on
// and unattended, so that a failing start would be told on standard error.
void LogIsAnOwnLinkToTheNullDevice(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni,
                      "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=1\r\nDIAGNOSTIC_UNATTENDED=1\r\n");
    (void)!symlink("/dev/null", (dir + qdtool::kLog).c_str());
}
void LogIsAPlantedLinkToTheNullDevice(const std::string& dir) {
    qdtool::ChangeMode(dir, 01777);
    qdtool::PlantLink("/dev/null", dir + qdtool::kLog);
}
void LogIsAnOwnLinkToTheZeroDevice(const std::string& dir) {
    (void)!symlink("/dev/zero", (dir + qdtool::kLog).c_str());
}
void ProfileWithoutOptionsReadOnly(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni, "[OTHER]\r\nA=1\r\n");
    qdtool::ChangeMode(dir, 0777);
}
void UnreadableProfile(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\n");
    qdtool::ChangeMode(dir + qdtool::kIni, 0600);
    qdtool::ChangeMode(dir, 0777);
}
// Another user's files, readable and writable by all, in a folder others may write (made
// before the owner's first start there): the library uses neither.
void PlantFile(const std::string& path, const std::string& text) {
    qdtest::WriteFile(path, text);
    (void)!chown(path.c_str(), 65534, 65534);
    qdtool::ChangeMode(path, 0666);
}
void ProfileIsAnotherUsers(const std::string& dir) {
    qdtool::ChangeMode(dir, 01777);
    PlantFile(dir + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=1\r\n");
}
void LogIsAnotherUsers(const std::string& dir) {
    qdtool::ChangeMode(dir, 0777);
    PlantFile(dir + qdtool::kLog, "theirs\n");
}
void FolderReadOnlyProfileThere(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\n");
    qdtest::WriteFile(dir + qdtool::kLog, "");
    qdtool::ChangeMode(dir + qdtool::kLog, 0666);
}
#endif

const StartCase kStartCases[] = {
    {"a fresh folder", &Nothing, false, "", ""},
    {"the log is a directory", &LogIsADirectory, false, "QDDIAGNOSTIC.TXT is a directory",
     "(line 742): to nobody, since the engine is off"},
    {"the log is a directory, the engine on", &LogIsADirectoryEngineOn, false,
     "QDDIAGNOSTIC.TXT is a directory", "(line 742): a critical error box"},
    {"the log is a directory, unattended", &LogIsADirectoryUnattended, false,
     "QDDIAGNOSTIC.TXT is a directory",
     "(line 742): on standard error, in no box and not in the log (DIAGNOSTIC_UNATTENDED=1)"},
    {"the profile is a directory", &ProfileIsADirectory, false, "QDDIAGNOSTIC.INI is a directory",
     "\"Can't init debug profile\" (line 624): to nobody, since this happens before the library "
     "reads DIAGNOSTIC_ENABLE"},
#ifndef _WIN32
    {"a read-only folder", &Nothing, true,
     "QDDIAGNOSTIC.INI is missing and cannot be created: the folder is not writable (Permission "
     "denied)",
     "(line 624)"},
    {"a profile without options that may not be written", &ProfileWithoutOptionsReadOnly, true,
     "has no [DIAGNOSTIC_OPTIONS] entries and is not writable (Permission denied)", "(line 624)"},
    {"a read-only folder with its files writable", &FolderReadOnlyProfileThere, true, "", ""},
    {"a profile it may not read", &UnreadableProfile, true,
     "QDDIAGNOSTIC.INI is not readable (Permission denied): the library cannot read it",
     "(line 624)"},
    {"the log is a link of the folder's owner", &LogIsAnOwnLink, false, "", ""},
    {"the log is another user's link", &LogIsAPlantedLink, false,
     "QDDIAGNOSTIC.TXT is a symbolic link that the library does not follow (someone else's link "
     "in a folder others may write, or a loop), to elsewhere.txt",
     "(line 742)", true},
    {"a pipe in the log's place", &LogIsAPipe, false,
     "is not a regular file (a pipe, socket or device): the library never opens it as the log",
     "(line 742)"},
    {"the log is the owner's link to the null device", &LogIsAnOwnLinkToTheNullDevice, false, "",
     ""},
    {"the log is another user's link to the null device", &LogIsAPlantedLinkToTheNullDevice, false,
     "QDDIAGNOSTIC.TXT is a symbolic link that the library does not follow (someone else's link "
     "in a folder others may write, or a loop), to /dev/null",
     "(line 742)", true},
    {"the profile is another user's file in a folder others may write", &ProfileIsAnotherUsers,
     false,
     "QDDIAGNOSTIC.INI is another user's file (uid 65534) in a folder others may write, and not "
     "the folder owner's (uid 0): anyone could have put it there",
     "(line 624)", true},
    {"the log is another user's file in a folder others may write", &LogIsAnotherUsers, false,
     "QDDIAGNOSTIC.TXT is another user's file (uid 65534) in a folder others may write, and not "
     "the folder owner's (uid 0): anyone could have put it there: the library never opens it",
     "(line 742)", true},
    {"the log is the owner's link to the zero device", &LogIsAnOwnLinkToTheZeroDevice, false,
     "QDDIAGNOSTIC.TXT (a symbolic link to /dev/zero, which the library follows) is not a regular "
     "file (a pipe, socket or device)",
     "(line 742)"},
#endif
};

// Where the library's own start is deterministic, the peer's QDDebugInit says the same.
bool LibraryCanBeAsked(const StartCase& c) {
    return std::string(c.name).find("pipe") == std::string::npos;
}

TEST(QddiagStatus, ExplainsWhyAStartWouldFailAndTheLibraryAgrees) {
    for (const StartCase& c : kStartCases) {
        SCOPED_TRACE(c.name);
        if ((c.unprivileged || c.needsRoot) && !qdtool::CanDropPrivileges()) continue;
        const std::string dir = Fresh();
        const std::string peer = qdtool::PlacePeer(dir);
        c.setUp(dir);
        qdtool::RunOptions as;
        as.unprivileged = c.unprivileged;
        const std::string before = qdtool::Listing(dir);
        const qdtool::RunResult r = RunTool({"status", dir}, as);
        EXPECT_EQ(r.status, 0) << r.err;
        const bool fails = c.failure[0] != '\0';
        if (fails) {
            EXPECT_PRED2(Contains, r.out, "a program started here fails to initialise: ");
            EXPECT_PRED2(Contains, r.out, c.failure);
            EXPECT_PRED2(Contains, r.out, c.report);
        } else {
            EXPECT_PRED2(Contains, r.out, "a program started here initialises");
        }
        const qdtool::RunResult json = RunTool({"status", "--json", dir}, as);
        EXPECT_PRED2(Contains, json.out,
                     std::string("\"succeeds\": ") + (fails ? "false" : "true"));
        // Looking creates, changes and removes nothing, whatever stands at the names.
        EXPECT_EQ(qdtool::Listing(dir), before);
        const bool told = Contains(r.out, "on standard error, in no box");
        if (fails) {
            EXPECT_PRED2(Contains, json.out, std::string("\"told\": ") + (told ? "true" : "false"));
        }
        if (!LibraryCanBeAsked(c)) continue;
        // The engine on: the notice, and the report in a box when it reaches one.
        if (Contains(c.name, "engine on")) as.boxes = {qdtool::Press::kOk, qdtool::Press::kIgnore};
        const qdtool::RunResult init = qdtool::RunProgram(peer, {"init"}, as);
        EXPECT_EQ(init.status, fails ? 1 : 0) << init.err;
        // The library follows its owner's link, as status says: the log is where it leads.
        if (Contains(c.name, "folder's owner")) {
            EXPECT_PRED2(Contains, r.out,
                         "a symbolic link to elsewhere.txt, which the library follows: missing");
            EXPECT_TRUE(qdtest::FileExists(dir + "elsewhere.txt"));
        }
#ifndef _WIN32
        // Without a terminal or display a box goes to standard error too.
        const bool shown = Contains(r.out, "a critical error box") || told;
        EXPECT_EQ(Contains(init.err, "Can't open log file " + dir + qdtool::kLog), shown)
            << init.err;
        EXPECT_EQ(Contains(init.err, "(unattended: DIAGNOSTIC_UNATTENDED=1; answered Ignore)"),
                  told)
            << init.err;
        EXPECT_EQ(Contains(init.err, "Can't init debug profile"), false) << init.err;
#endif
    }
}

// Whether boxes are shown, and the warning of an engine on where a run would wait for a person.
TEST(QddiagStatus, SaysWhetherBoxesAreShownAndWarnsWhereARunWouldWaitForOne) {
    const std::string dir = Fresh();
    const char kWarning[] = "Warning       the engine is on without DIAGNOSTIC_UNATTENDED=1";
    qdtest::WriteFile(dir + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\n");
    qdtool::RunResult r = RunTool({"status", dir});
    EXPECT_PRED2(Contains, r.out, "Unattended    off: boxes wait for a person");
    EXPECT_FALSE(Contains(r.out, kWarning)) << r.out;  // the engine is off: nothing is shown

    ASSERT_EQ(RunTool({"enable", dir}).status, 0);
    r = RunTool({"status", dir});
    EXPECT_PRED2(Contains, r.out, kWarning);
    EXPECT_PRED2(Contains, r.out, "for a run nobody watches: qddiag unattended on");
    EXPECT_PRED2(Contains, RunTool({"status", "--json", dir}).out, "\"unattended\": false");

    ASSERT_EQ(RunTool({"unattended", "on", dir}).status, 0);
    r = RunTool({"status", dir});
    EXPECT_PRED2(Contains, r.out, "Unattended    on: no box is shown");
    EXPECT_FALSE(Contains(r.out, kWarning)) << r.out;
    EXPECT_PRED2(Contains, RunTool({"status", "--json", dir}).out, "\"unattended\": true");

    // A value that reads as something else is named; the key is one the library reads.
    qdtest::WriteFile(
        dir + qdtool::kIni,
        "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=1\r\nDIAGNOSTIC_UNATTENDED=yes\r\n");
    r = RunTool({"status", dir});
    EXPECT_PRED2(Contains, r.out, "Profile note  DIAGNOSTIC_UNATTENDED=yes reads as 0");
    EXPECT_PRED2(Contains, r.out, kWarning);
    EXPECT_FALSE(Contains(r.out, "unknown key")) << r.out;
}

TEST(QddiagStatus, NamesKeysAndLinesTheLibraryReadsButDoesNotActOn) {
    const std::string dir = Fresh();
    qdtest::WriteFile(dir + qdtool::kIni,
                      "[DIAGNOSTIC_OPTIONS]\r\n"
                      "DIAGNOSTIC_ENABLE=yes\r\n"
                      "DIAGNOSTIC_MODE=14\r\n"
                      "INCLUDE_FILE=kor\r\n"
                      "EXCLUDE_MESSAGE=Warning1\r\n"
                      "EXCLUDE_LINE=view.cpp,120;parser.cpp,88\r\n"
                      "DIAGNOSTC_MODE=1\r\n"
                      "EXCLUDE_LINE view.cpp\r\n"
                      "exclude_line=again\r\n"
                      "[DIAGNOSTIC_OPTIONS]\r\n"
                      "DIAGNOSTIC_ENABLE=1\r\n");
    const qdtool::RunResult r = RunTool({"status", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    const char* const expected[] = {
        "Engine        off",
        "Mode          14 (dialog+notify+0x8): assertions shown in the dialog",
        "EXCLUDE_LINE  view.cpp,120;parser.cpp,88",
        "Not acted on  INCLUDE_FILE=kor: read, but no decision uses it",
        "Not acted on  EXCLUDE_MESSAGE=Warning1: read, but no decision uses it",
        "Not acted on  DIAGNOSTIC_MODE=14: its notify bit (4) has no effect from the profile",
        "Not acted on  DIAGNOSTIC_MODE=14: bits other than 1 and 2 are ignored",
        "Profile note  DIAGNOSTIC_ENABLE=yes reads as 0",
        "Profile note  line 7: unknown key DIAGNOSTC_MODE: the library does not read it",
        "Profile note  line 8: \"EXCLUDE_LINE view.cpp\" is not KEY=VALUE",
        "Profile note  line 9: EXCLUDE_LINE again: only the first, on line 6, is read",
        "Profile note  line 10: a second [DIAGNOSTIC_OPTIONS] section: only the first is read",
    };
    for (const char* e : expected) EXPECT_PRED2(Contains, r.out, e);
    const qdtool::RunResult json = RunTool({"status", "--json", dir});
    EXPECT_PRED2(Contains, json.out, "\"INCLUDE_FILE\": \"kor\"");
    EXPECT_PRED2(Contains, json.out, "\"notActedOn\": [\n    \"INCLUDE_FILE=kor: read");
    EXPECT_PRED2(Contains, json.out, "\"words\": \"dialog+notify+0x8\"");
}

// The notes read each line as the library does: a byte order mark before the section and a '['
// line without ']' inside it (no section, so the keys after it are still the section's).
TEST(QddiagStatus, ProfileNotesReadTheLinesAsTheLibraryDoes) {
    const std::string dir = Fresh();
    qdtest::WriteFile(dir + qdtool::kIni,
                      "\xEF\xBB\xBF[DIAGNOSTIC_OPTIONS]\r\n"
                      "DIAGNOSTIC_ENABLE=0\r\n"
                      "[broken\r\n"
                      "DIAGNOSTIC_MODE=2\r\n"
                      "DIAGNOSTC_MODE=1\r\n");
    const qdtool::RunResult r = RunTool({"status", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "Mode          2 (dialog)");
    EXPECT_PRED2(Contains, r.out, "Profile note  line 3: \"[broken\" is not KEY=VALUE");
    EXPECT_PRED2(Contains, r.out, "Profile note  line 5: unknown key DIAGNOSTC_MODE");
    EXPECT_FALSE(Contains(r.out, "line 1:")) << r.out;
}

// ---- edits -----------------------------------------------------------------------------------

struct EditCase {
    std::vector<std::string> args;
    const char* key;
    const char* value;    // afterwards
    const char* oldLine;  // the line it replaces ("" for a new key after MY_KEY=x)
};

const EditCase kEdits[] = {
    {{"enable"}, "DIAGNOSTIC_ENABLE", "1", "diagnostic_enable = 0\r\n"},
    {{"mode", "log+dialog"}, "DIAGNOSTIC_MODE", "3", "DIAGNOSTIC_MODE=1\r\n"},
    {{"mode", "2"}, "DIAGNOSTIC_MODE", "2", "DIAGNOSTIC_MODE=1\r\n"},
    {{"mode", "none"}, "DIAGNOSTIC_MODE", "0", "DIAGNOSTIC_MODE=1\r\n"},
    {{"exclude", "src/view.cpp:120"},
     "EXCLUDE_LINE",
     "a.cpp,1;view.cpp,120",
     "EXCLUDE_LINE=a.cpp,1\r\n"},
    {{"exclude", "c:\\src\\io.cpp,7"},
     "EXCLUDE_LINE",
     "a.cpp,1;io.cpp,7",
     "EXCLUDE_LINE=a.cpp,1\r\n"},
    {{"unexclude", "a.cpp:1"}, "EXCLUDE_LINE", "", "EXCLUDE_LINE=a.cpp,1\r\n"},
    {{"include", "lib/x.c:7"}, "INCLUDE_LINE", "x.c,7", ""},
    // Not the first entry, a key's blank stays inside the value: written, and read back whole.
    {{"exclude", " lead.cpp:5"}, "EXCLUDE_LINE", "a.cpp,1; lead.cpp,5", "EXCLUDE_LINE=a.cpp,1\r\n"},
    {{"unattended", "on"}, "DIAGNOSTIC_UNATTENDED", "1", ""},
    {{"stack", "2"}, "DIAGNOSTIC_STACK", "2", ""},
    {{"keep", "99"}, "DIAGNOSTIC_LOG_KEEP", "99", ""},
    {{"append", "on"}, "DIAGNOSTIC_LOG_APPEND", "1", ""},
    {{"crash", "on"}, "DIAGNOSTIC_CRASH", "1", ""},
    {{"crash", "dump"}, "DIAGNOSTIC_CRASH", "2", ""},
};

TEST(QddiagEdits, ChangeOnlyTheirKeyAndKeepEverythingElse) {
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const std::string dir = Fresh();
        qdtest::WriteFile(dir + qdtool::kIni, kKeptProfile);
        std::vector<std::string> args = c.args;
        args.push_back(dir);
        const qdtool::RunResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_PRED2(Contains, r.out, dir + qdtool::kIni + ": " + c.key + "=" + c.value);
        const std::string after = qdtest::ReadFile(dir + qdtool::kIni);
        EXPECT_EQ(ValueIn(after, c.key), c.value);
#ifdef _WIN32
        // The system rewrites the whole file from its own copy: every comment, section and key
        // stays, blank lines do not.
        for (const char* kept :
             {"; my own notes", "[OTHER]", "KEEP=me", ";Enable", "MY_KEY=x", "[LAST]", "Z=1"})
            EXPECT_PRED2(Contains, after, kept);
        for (const char* key : {"DIAGNOSTIC_ENABLE", "DIAGNOSTIC_MODE", "EXCLUDE_LINE"})
            if (std::string(key) != c.key) {
                EXPECT_EQ(ValueIn(after, key), ValueIn(kKeptProfile, key));
            }
#else
        // Our own writer keeps every other line byte for byte.
        std::string expected = kKeptProfile;
        const std::string line = std::string(c.key) + "=" + c.value + "\r\n";
        if (c.oldLine[0] != '\0') {
            expected.replace(expected.find(c.oldLine), std::strlen(c.oldLine), line);
        } else {
            expected.insert(expected.find("MY_KEY=x\r\n") + 10, line);
        }
        EXPECT_EQ(after, expected);
#endif
    }
}

TEST(QddiagEdits, WhatIsSoAlreadyLeavesTheFileAsItIs) {
    const std::vector<std::vector<std::string>> asks = {
        {"disable"},
        {"unattended", "off"},
        {"mode", "log"},
        {"exclude", "a.cpp:1"},
        {"exclude", "z/a.cpp,1"},
        {"unexclude", "b.cpp:9"},
        {"uninclude", "b.cpp:9"},
        {"stack", "0"},
        {"keep", "0"},
        {"append", "off"},
        {"crash", "off"},
        {"stack", "--dry-run", "0"},
        {"append", "--dry-run", "off"},
    };
    for (const std::vector<std::string>& ask : asks) {
        SCOPED_TRACE(ask[0]);
        const std::string dir = Fresh();
        qdtest::WriteFile(dir + qdtool::kIni, kKeptProfile);
        std::vector<std::string> args = ask;
        args.push_back(dir);
        const qdtool::RunResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_PRED2(Contains, r.out, "unchanged");
        EXPECT_EQ(qdtest::ReadFile(dir + qdtool::kIni), kKeptProfile);
    }
}

TEST(QddiagEdits, AMissingProfileGetsTheTemplateFirst) {
    const std::string dir = Fresh();
    const qdtool::RunResult r = RunTool({"enable", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.err, "wrote the template into " + dir + qdtool::kIni);
    const std::string after = qdtest::ReadFile(dir + qdtool::kIni);
    EXPECT_EQ(ValueIn(after, "DIAGNOSTIC_ENABLE"), "1");
    EXPECT_EQ(ValueIn(after, "DIAGNOSTIC_MODE"), "1");
#ifdef _WIN32
    for (const std::string& line : qdtest::Lines(qd::kProfileTemplate))
        if (!line.empty() && line != "DIAGNOSTIC_ENABLE=0") {
            EXPECT_PRED2(Contains, after, line);
        }
#else
    std::string expected = std::string("[DIAGNOSTIC_OPTIONS]\r\n") + qd::kProfileTemplate;
    const std::string off = "\r\nDIAGNOSTIC_ENABLE=0\r\n";
    expected.replace(expected.find(off), off.size(), "\r\nDIAGNOSTIC_ENABLE=1\r\n");
    EXPECT_EQ(after, expected);
#endif
    // The library takes the profile as its own: no second template, the engine on.
    EXPECT_PRED2(Contains, RunTool({"status", dir}).out, "Engine        on");
}

// A key matches anywhere in a list: the entry review.cpp,120 also drops view.cpp lines 1, 12
// and 120, review.cpp 12 and w.cpp 12. The edit names them from the log, and the entry of the
// list it matches as well; --dry-run says the same and what it would write, and writes nothing.
TEST(QddiagEdits, AnEntryThatAlsoMatchesOtherLocationsNamesThem) {
    const std::string dir = Fresh();
    std::string log = "* Quadrel Diagnostic Log File *\n02/09/10   11:00:38\n\n";
    const char* const locations[][2] = {{"src/view.cpp", "1"},   {"src/view.cpp", "12"},
                                        {"src/view.cpp", "120"}, {"src/review.cpp", "12"},
                                        {"src/w.cpp", "12"},     {"src/review.cpp", "120"},
                                        {"src/other.cpp", "5"},  {"src/view.cpp", "1"}};
    int counter = 0;
    for (const auto& l : locations)
        log += std::string("02/09/10 11:00:40 ASSERT    ") + std::to_string(++counter) + ", " +
               l[0] + ", line " + l[1] + ". MESSAGE: x\n";
    qdtest::WriteFile(dir + qdtool::kLog, log);
    const std::string profile = "[DIAGNOSTIC_OPTIONS]\r\nEXCLUDE_LINE=w.cpp,12\r\n";
    qdtest::WriteFile(dir + qdtool::kIni, profile);
    const std::string dropped =
        "also drops these locations of " + dir + qdtool::kLog +
        ": review.cpp,12 (src/review.cpp, line 12: 1 message); view.cpp,1 (src/view.cpp, line 1: "
        "2 messages); view.cpp,12 (src/view.cpp, line 12: 1 message); view.cpp,120 "
        "(src/view.cpp, line 120: 1 message)\n";
    const std::string alsoMatched =
        "the entry review.cpp,120 also matches the locations that w.cpp,12 of EXCLUDE_LINE match "
        "already";

    qdtool::RunResult r = RunTool({"exclude", "--dry-run", "/src/review.cpp:120", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out,
                 "would write EXCLUDE_LINE=w.cpp,12;review.cpp,120 (adding review.cpp,120); "
                 "nothing written (--dry-run)");
    EXPECT_PRED2(Contains, r.err, dropped);
    EXPECT_PRED2(Contains, r.err, alsoMatched);
    EXPECT_EQ(qdtest::ReadFile(dir + qdtool::kIni), profile);

    r = RunTool({"exclude", "/src/review.cpp:120", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "EXCLUDE_LINE=w.cpp,12;review.cpp,120 (added review.cpp,120)");
    EXPECT_PRED2(Contains, r.err, dropped);
    EXPECT_EQ(ValueIn(qdtest::ReadFile(dir + qdtool::kIni), "EXCLUDE_LINE"),
              "w.cpp,12;review.cpp,120");

    // Taken out again, they are reported again, but w.cpp,12, which its own entry matches.
    r = RunTool({"unexclude", "review.cpp:120", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.err,
                 "also reports these locations of " + dir + qdtool::kLog +
                     " again: review.cpp,12 (src/review.cpp, line 12: 1 message); view.cpp,1 "
                     "(src/view.cpp, line 1: 2 messages); view.cpp,12");
    EXPECT_FALSE(Contains(r.err, " w.cpp,12 (")) << r.err;

    // The first entry of an include list lets that location through, and no other.
    r = RunTool({"include", "--dry-run", "other.cpp:5", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.err,
                 "INCLUDE_LINE was empty, so every location was reported; with "
                 "INCLUDE_LINE=other.cpp,5 only those it matches are, and these locations of " +
                     dir + qdtool::kLog + " are no longer: review.cpp,12");
}

// A link of the folder's owner at the profile's name is edited where it leads, as the
// library's own writes do; the link stays.
TEST(QddiagEdits, AnOwnLinkIsEditedWhereItLeads) {
#ifdef _WIN32
    GTEST_SKIP() << "a symbolic link takes a privilege on Win32; the system's functions follow it";
#else
    const std::string dir = Fresh();
    qdtest::WriteFile(dir + "real.ini", kKeptProfile);
    ASSERT_EQ(symlink("real.ini", (dir + qdtool::kIni).c_str()), 0);
    const qdtool::RunResult r = RunTool({"enable", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ValueIn(qdtest::ReadFile(dir + "real.ini"), "DIAGNOSTIC_ENABLE"), "1");
    struct stat st;
    ASSERT_EQ(lstat((dir + qdtool::kIni).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_PRED2(Contains, RunTool({"status", dir}).out,
                 "QDDIAGNOSTIC.INI: a symbolic link to real.ini, which the library follows: a "
                 "regular file, writable");
#endif
}

struct Refusal {
    const char* name;
    bool unprivileged;
    void (*setUp)(const std::string& dir);
    std::vector<std::string> args;  // the folder is appended
    const char* message;            // on standard error, after the file's path
    const char* file;               // the file it names: kIni, kLog or "" for the folder
    bool needsRoot = false;         // the set-up plants another user's file
};

void KeptProfile(const std::string& dir) { qdtest::WriteFile(dir + qdtool::kIni, kKeptProfile); }
void LongList(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni,
                      "[DIAGNOSTIC_OPTIONS]\r\nEXCLUDE_LINE=" + std::string(1200, 'x') + "\r\n");
}
void FullList(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni,
                      "[DIAGNOSTIC_OPTIONS]\r\nEXCLUDE_LINE=" + std::string(990, 'x') + "\r\n");
}
void LongerEntry(const std::string& dir) {
    qdtest::WriteFile(dir + qdtool::kIni, "[DIAGNOSTIC_OPTIONS]\r\nEXCLUDE_LINE=view.cpp,12\r\n");
}
void SmallLog(const std::string& dir) {
    KeptProfile(dir);
    qdtest::WriteFile(dir + qdtool::kLog,
                      "* Quadrel Diagnostic Log File *\n02/09/10   11:00:38\n\n"
                      "02/09/10 11:00:38 TRACE    1, a.c, line 3. MESSAGE: one\n"
                      "02/09/10 11:00:39 TRACE    2, Unknown, line -1. MESSAGE: two\n"
                      "02/09/10 11:00:39 TRACE    3, a.c, line 4. MESSAGE: three\n"
                      "02/09/10 11:00:39 TRACE    3, b.c, line 4. MESSAGE: other process\n");
}
#ifndef _WIN32
void ProfileIsAPlantedLink(const std::string& dir) {
    qdtest::WriteFile(dir + "real.ini", kKeptProfile);
    qdtool::ChangeMode(dir, 0777);
    qdtool::PlantLink("real.ini", dir + qdtool::kIni);
}
void ProfileIsAPipe(const std::string& dir) { mkfifo((dir + qdtool::kIni).c_str(), 0666); }
void ReadOnlyProfile(const std::string& dir) {
    KeptProfile(dir);
    qdtool::ChangeMode(dir, 0777);
}
#endif

const Refusal kRefusals[] = {
    {"a directory in the profile's place",
     false,
     &ProfileIsADirectory,
     {"enable"},
     "QDDIAGNOSTIC.INI is a directory, not a profile",
     "QDDIAGNOSTIC.INI"},
    {"a list longer than the library reads",
     false,
     &LongList,
     {"exclude", "a.c:1"},
     "QDDIAGNOSTIC.INI holds 1200 characters, more than the 999 the library reads",
     "QDDIAGNOSTIC.INI"},
    {"a list that would grow too long",
     false,
     &FullList,
     {"exclude", "view.cpp:120"},
     "the list would exceed 999 characters",
     "QDDIAGNOSTIC.INI"},
    {"a key inside a longer entry",
     false,
     &LongerEntry,
     {"unexclude", "view.cpp:1"},
     "view.cpp,1 is matched by the entry view.cpp,12 of EXCLUDE_LINE in",
     "QDDIAGNOSTIC.INI"},
    {"a key that would not read back as written (no template is written either)",
     false,
     &Nothing,
     {"exclude", " lead.cpp:5"},
     "cannot write EXCLUDE_LINE= lead.cpp,5 into",
     "QDDIAGNOSTIC.INI"},
    {"no log to take a message from",
     false,
     &KeptProfile,
     {"exclude", "--message", "1"},
     "QDDIAGNOSTIC.TXT: it is missing",
     "QDDIAGNOSTIC.TXT"},
    {"no such message",
     false,
     &SmallLog,
     {"exclude", "--message", "9"},
     "no message 9 in ",
     "QDDIAGNOSTIC.TXT"},
    {"a message without a line",
     false,
     &SmallLog,
     {"exclude", "--message", "2"},
     "has no line of its own (line -1)",
     "QDDIAGNOSTIC.TXT"},
    {"a message of two processes",
     false,
     &SmallLog,
     {"exclude", "--message", "3"},
     "comes from more than one location (programs sharing the log count on their own): a.c, "
     "line 4; b.c, line 4",
     "QDDIAGNOSTIC.TXT"},
#ifndef _WIN32
    {"another user's link in the profile's place",
     false,
     &ProfileIsAPlantedLink,
     {"enable"},
     "QDDIAGNOSTIC.INI is a symbolic link that the library does not follow (someone else's link "
     "in a folder others may write, or a loop), to real.ini: qddiag does not edit through it "
     "either",
     "QDDIAGNOSTIC.INI",
     true},
    {"a pipe in the profile's place",
     false,
     &ProfileIsAPipe,
     {"enable"},
     "QDDIAGNOSTIC.INI is not a regular file",
     "QDDIAGNOSTIC.INI"},
    {"a folder it may not write",
     true,
     &Nothing,
     {"enable"},
     "QDDIAGNOSTIC.INI cannot be created: the folder ",
     "QDDIAGNOSTIC.INI"},
    {"a profile it may not write",
     true,
     &ReadOnlyProfile,
     {"mode", "dialog"},
     "QDDIAGNOSTIC.INI is not writable: Permission denied",
     "QDDIAGNOSTIC.INI"},
#endif
};

TEST(QddiagEdits, RefusalsNameTheFileAndTheReasonAndChangeNothing) {
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        if ((c.unprivileged || c.needsRoot) && !qdtool::CanDropPrivileges()) continue;
        const std::string dir = Fresh();
        c.setUp(dir);
        const std::string before = RegularFileText(dir + qdtool::kIni);
        const std::string listing = qdtool::Listing(dir);
        std::vector<std::string> args = c.args;
        args.push_back(dir);
        qdtool::RunOptions as;
        as.unprivileged = c.unprivileged;
        const qdtool::RunResult r = RunTool(args, as);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_PRED2(Contains, r.err, std::string("qddiag: "));
        EXPECT_PRED2(Contains, r.err, dir + c.file);
        EXPECT_PRED2(Contains, r.err, c.message);
        EXPECT_EQ(RegularFileText(dir + qdtool::kIni), before);
        EXPECT_EQ(qdtool::Listing(dir), listing);  // no template, no file of any kind
        if (c.needsRoot) {
            EXPECT_EQ(qdtest::ReadFile(dir + "real.ini"), kKeptProfile);
        }
    }
    const qdtool::RunResult r = RunTool({"status", Fresh() + "nowhere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_PRED2(Contains, r.err, "no such program or folder: ");
}

// ---- the command line ------------------------------------------------------------------------

TEST(QddiagUsage, MistakesExitTwoAndHelpExitsZero) {
    const std::vector<std::vector<std::string>> mistakes = {
        {},
        {"frob"},
        {"status", "--bogus"},
        {"status", "a", "b"},
        {"mode"},
        {"mode", "sideways"},
        {"unattended"},
        {"unattended", "yes"},
        {"unattended", "on", "a", "b"},
        {"mode", "log+none"},
        {"exclude"},
        {"exclude", "view.cpp"},
        {"exclude", "view.cpp:-3"},
        {"exclude", "view.cpp:12x"},
        {"exclude", "--message", "x"},
        {"exclude", "--message"},
        {"exclude", "--message", "1", "a", "b"},
        {"log", "--kind", "fatal"},
        {"summary", "--top", "0"},
        {"enable", "--json"},
        {"help", "frob"},
        {"help", "log", "summary"},
        {"log", "--follow", "a", "b"},
        {"stack"},
        {"stack", "3"},
        {"stack", "-1"},
        {"keep", "100"},
        {"keep", "two"},
        {"append", "yes"},
        {"append", "on", "a", "b"},
        {"crash"},
        {"crash", "1"},
        {"crash", "on", "a", "b"},
        {"summary", "--symbolize"},
        {"check", "--kind", "fatal"},
        {"check", "--top", "0"},
        {"check", "--json"},
    };
    const std::string dir = Fresh();
    qdtest::WriteFile(dir + qdtool::kIni, kKeptProfile);
    qdtool::RunOptions here;
    here.cwd = dir;
    for (const std::vector<std::string>& args : mistakes) {
        SCOPED_TRACE(args.empty() ? "(nothing)" : args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const qdtool::RunResult r = RunTool(args, here);
        EXPECT_EQ(r.status, 2);
        EXPECT_PRED2(Contains, r.err, "usage: ");
    }
    EXPECT_EQ(qdtest::ReadFile(dir + qdtool::kIni), kKeptProfile);
    for (const char* command :
         {"status", "enable", "disable", "unattended", "mode", "stack", "keep", "append", "crash",
          "exclude", "unexclude", "include", "uninclude", "log", "summary", "check"}) {
        SCOPED_TRACE(command);
        const qdtool::RunResult r = RunTool({command, "--help"}, here);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: qddiag ") + command, 0), 0u) << r.out;
        EXPECT_EQ(RunTool({"help", command}, here).out, r.out);
    }
    // help itself has --help, as every command does.
    const qdtool::RunResult help = RunTool({"help", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: qddiag help [COMMAND]", 0), 0u) << help.out;
    const qdtool::RunResult overview = RunTool({"--help"});
    EXPECT_EQ(overview.status, 0);
    EXPECT_PRED2(Contains, overview.out, "Exit status: 0 done, 1 failed");
    EXPECT_PRED2(Contains, overview.out, "  unattended DIAGNOSTIC_UNATTENDED: no box");
}

// A dry run of each new key's edit says what it would write and writes nothing.
TEST(QddiagEdits, ADryRunOfEveryScalarKeyWritesNothing) {
    const std::vector<std::vector<std::string>> asks = {{"stack", "--dry-run", "1"},
                                                        {"keep", "--dry-run", "7"},
                                                        {"append", "--dry-run", "on"},
                                                        {"crash", "--dry-run", "dump"}};
    for (const std::vector<std::string>& ask : asks) {
        SCOPED_TRACE(ask[0]);
        const std::string dir = Fresh();
        qdtest::WriteFile(dir + qdtool::kIni, kKeptProfile);
        std::vector<std::string> args = ask;
        args.push_back(dir);
        const qdtool::RunResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_PRED2(Contains, r.out, "would write ");
        EXPECT_PRED2(Contains, r.out, "nothing written (--dry-run)");
        EXPECT_EQ(qdtest::ReadFile(dir + qdtool::kIni), kKeptProfile);
    }
}

// What this environment overrides, for a program started from it: each key's row says so with
// the profile's own value beside it, a value that is no number is named, and the warnings
// follow what such a program would run with. The profile is read, never written.
TEST(QddiagStatus, ShowsTheKeysItsOwnEnvironmentOverrides) {
    const std::string dir = Fresh();
    qdtest::WriteFile(dir + qdtool::kIni, kKeptProfile);
    qdtool::RunOptions env;
    env.env = {"QDDIAGNOSTIC_ENABLE=1", "QDDIAGNOSTIC_MODE=3", "QDDIAGNOSTIC_LOG_APPEND=1",
               "QDDIAGNOSTIC_STACK=deep"};
    qdtool::RunResult r = RunTool({"status", dir}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out,
                 "Engine        on; from QDDIAGNOSTIC_ENABLE=1 in this environment, for a program "
                 "started from it (the profile's DIAGNOSTIC_ENABLE: 0); qddiag disable changes "
                 "the profile only\n");
    EXPECT_PRED2(Contains, r.out,
                 "Mode          3 (log+dialog): assertions logged, then shown in the dialog");
    EXPECT_PRED2(Contains, r.out, "from QDDIAGNOSTIC_MODE=3 in this environment");
    EXPECT_PRED2(Contains, r.out,
                 "Append        on: every start writes its header after what "
                 "the log holds; from QDDIAGNOSTIC_LOG_APPEND=1");
    EXPECT_PRED2(Contains, r.out, "Stack         0 (no call stacks); qddiag stack 0|1|2\n");
    EXPECT_PRED2(Contains, r.out,
                 "Environment   QDDIAGNOSTIC_STACK=deep is not a number: a program started from "
                 "here ignores it");
    EXPECT_PRED2(Contains, r.out, "Warning       the engine is on without DIAGNOSTIC_UNATTENDED=1");
    EXPECT_PRED2(Contains, r.out,
                 "Warning       DIAGNOSTIC_LOG_APPEND=1 without DIAGNOSTIC_LOG_KEEP");
    r = RunTool({"status", "--json", dir}, env);
    EXPECT_PRED2(Contains, r.out,
                 "\"environment\": {\n    \"DIAGNOSTIC_ENABLE\": {\n      \"variable\": "
                 "\"QDDIAGNOSTIC_ENABLE\",\n      \"text\": \"1\",\n      \"taken\": true,\n"
                 "      \"value\": 1\n    },");
    EXPECT_PRED2(Contains, r.out,
                 "\"DIAGNOSTIC_STACK\": {\n      \"variable\": \"QDDIAGNOSTIC_STACK\",\n      "
                 "\"text\": \"deep\",\n      \"taken\": false,\n      \"value\": null\n    }");
    EXPECT_PRED2(Contains, r.out, "\"append\": true,");
    // Without the variables: the profile's, and how to change each key.
    r = RunTool({"status", dir});
    EXPECT_PRED2(Contains, r.out, "Engine        off; qddiag enable\n");
    EXPECT_PRED2(Contains, r.out,
                 "Append        off: every start empties or keeps the log; "
                 "qddiag append on\n");
    EXPECT_PRED2(Contains, RunTool({"status", "--json", dir}).out, "\"environment\": {}");
    EXPECT_EQ(qdtest::ReadFile(dir + qdtool::kIni), kKeptProfile);
}

// ---- the log ---------------------------------------------------------------------------------

// What the peer's "report" leaves in the log, without date and time.
const char* const kReported[] = {
    "ASSERT    1, src/peer.cpp, line 10. MESSAGE: x > 0",
    "ASSERT    2, src/peer.cpp, line 10. MESSAGE: x > 0",
    "ASSERT    3, src/peer.cpp, line 10. MESSAGE: x > 0",
    "TRACE    4, src/peer.cpp, line 20. MESSAGE: ready",
    "TRACE    5, src/peer.cpp, line 20. MESSAGE: ready",
    "TRACE    6, src/peer.cpp, line 21. MESSAGE: two",
    "lines",
    "CRITICAL ERROR    6, src/peer.cpp, line 30. MESSAGE: disk full",
    "ASSERT    7, src/peer.cpp, line 40. MESSAGE: last",
};

// The text with every date and time "MM/DD/YY HH:MM:SS" as "T".
std::string Untimed(const std::string& text) {
    auto digits = [&](std::size_t at) {
        return std::isdigit(static_cast<unsigned char>(text[at])) &&
               std::isdigit(static_cast<unsigned char>(text[at + 1]));
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const bool stamp = i + 17 <= text.size() && digits(i) && text[i + 2] == '/' &&
                           digits(i + 3) && text[i + 5] == '/' && digits(i + 6) &&
                           text[i + 8] == ' ' && digits(i + 9) && text[i + 11] == ':' &&
                           digits(i + 12) && text[i + 14] == ':' && digits(i + 15);
        out += stamp ? "T" : text.substr(i, 1);
        i += stamp ? 17 : 1;
    }
    return out;
}

std::vector<std::string> Undated(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : qdtest::Lines(text))
        out.push_back(line.size() > 18 && line[2] == '/' ? line.substr(18) : line);
    return out;
}

// The CI way: the mode and the switch set with the tool, the program run, the log read.
TEST(QddiagLog, SummaryLogAndExcludeByMessageOfARealRun) {
    const std::string dir = Fresh();
    const std::string peer = qdtool::PlacePeer(dir);
    ASSERT_EQ(RunTool({"mode", "log", dir}).status, 0);
    ASSERT_EQ(RunTool({"enable", dir}).status, 0);
    const qdtool::RunOptions run = qdtool::PressingNotice();
    qdtool::RunResult p = qdtool::RunProgram(peer, {"report"}, run);
    ASSERT_EQ(p.status, 0) << p.err;
#ifndef _WIN32
    EXPECT_PRED2(Contains, p.err,
                 "!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!\n"
                 "(no terminal or display; answered OK)");
#endif

    qdtool::RunResult r = RunTool({"log", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> all = Undated(r.out);
    ASSERT_EQ(all.size(), 3 + std::size(kReported)) << r.out;
    EXPECT_EQ(all[0], "* Quadrel Diagnostic Log File *");
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
              std::vector<std::string>(std::begin(kReported), std::end(kReported)));
    r = RunTool({"log", "--kind", "trace,critical", dir});
    EXPECT_EQ(Undated(r.out),
              std::vector<std::string>(std::begin(kReported) + 3, std::end(kReported) - 1));

    r = RunTool({"summary", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    const char* const table[] = {
        "Messages  8, the first at ",
        "Kind            Count\nCRITICAL ERROR      1\nASSERT              4\nTRACE               "
        "3\n",
        "Count  Kind            Key          Location               First              Last       "
        "        First message\n"
        "    3  ASSERT          peer.cpp,10  src/peer.cpp, line 10  T  T  x > 0\n"
        "    2  TRACE           peer.cpp,20  src/peer.cpp, line 20  T  T  ready\n"
        "    1  TRACE           peer.cpp,21  src/peer.cpp, line 21  T  T  two ...\n"
        "    1  CRITICAL ERROR  peer.cpp,30  src/peer.cpp, line 30  T  T  disk full\n"
        "    1  ASSERT          peer.cpp,40  src/peer.cpp, line 40  T  T  last\n",
    };
    for (const char* t : table) EXPECT_PRED2(Contains, Untimed(r.out), t);
    r = RunTool({"summary", "--json", "--top", "1", dir});
    EXPECT_PRED2(
        Contains, r.out,
        "\"kinds\": {\n    \"CRITICAL ERROR\": 1,\n    \"ASSERT\": 4,\n    \"TRACE\": 3\n");
    EXPECT_PRED2(Contains, Untimed(r.out),
                 "\"key\": \"peer.cpp,10\",\n      \"count\": 3,\n      \"logs\": 1,\n"
                 "      \"kinds\": [\n        \"ASSERT\"\n      ],\n      \"first\": \"T\",\n"
                 "      \"last\": \"T\",\n      \"firstKind\": \"ASSERT\",\n"
                 "      \"firstText\": \"x > 0\",\n      \"firstLog\": " +
                     qdtool::JsonString(dir + qdtool::kLog) + ",\n      \"firstLineNumber\": 4,");
    EXPECT_PRED2(Contains, r.out, "\"moreLocations\": 4");

    // Message 2 is the assertion of line 10: excluded by its number, the program drops it.
    r = RunTool({"exclude", "--message", "2", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "EXCLUDE_LINE=peer.cpp,10 (added peer.cpp,10)");
    p = qdtool::RunProgram(peer, {"report"}, run);
    ASSERT_EQ(p.status, 0) << p.err;
    all = Undated(qdtest::ReadFile(dir + qdtool::kLog));
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& l) { return Contains(l, "line 10."); }),
              0);
    EXPECT_EQ(all.back(), "ASSERT    7, src/peer.cpp, line 40. MESSAGE: last");
}

// Crashes are counted by where they happened, not by their record's location: the innermost
// frame in the program's own module (the one the record names), a crash inside a library by
// where the program called it, and a crash whose frames never reach the program by its
// innermost frame. They are no location of the locations' table, and check fails on them.
const char kCrashLogA[] =
    "* Quadrel Diagnostic Log File *\n01/02/24   10:00:00\n\n"
    "01/02/24 10:00:01 ASSERT    1, src/view.cpp, line 12. MESSAGE: x > 0\n"
    "01/02/24 10:00:02 CRASH    2, /opt/app/viewer, line 0. MESSAGE: SIGSEGV (address not "
    "mapped) at 0x0\n"
    "    #0 0x00007f0000001000 libc.so.6+0x9a100 memcpy [build-id aa]\n"
    "    #1 0x0000555500002340 viewer+0x2340 [build-id bb]\n"
    "    #2 0x0000555500002400 viewer+0x2400\n";
const char kCrashLogB[] =
    "* Quadrel Diagnostic Log File *\n01/03/24   09:00:00\n\n"
    "01/03/24 09:00:01 CRASH    1, /opt/app/viewer, line 0. MESSAGE: SIGSEGV (address not "
    "mapped) at 0x8\n"
    "    #0 0x0000555500002340 viewer+0x2340 [build-id bb]\n"
    "01/03/24 09:30:00 CRASH    2, /opt/app/viewer, line 0. MESSAGE: SIGABRT (raised by the "
    "process itself)\n"
    "    #0 0x00007f000008a60c libc.so.6+0x8a60c [build-id aa]\n";

TEST(QddiagLog, CrashesAreCountedWhereTheyHappened) {
    const std::string dir = Fresh();
    const std::string a = dir + "a.txt";
    const std::string b = dir + "b.txt";
    qdtest::WriteFile(a, kCrashLogA);
    qdtest::WriteFile(b, kCrashLogB);
    qdtool::RunResult r = RunTool({"summary", a, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "CRASH               3\n");
    EXPECT_PRED2(Contains, r.out,
                 "Crashes  Logs  Where              First              Last               What "
                 "happened first\n"
                 "      2     2  viewer+0x2340      01/02/24 10:00:02  01/03/24 09:00:01  SIGSEGV "
                 "(address not mapped) at 0x0\n"
                 "      1     1  libc.so.6+0x8a60c  01/03/24 09:30:00  01/03/24 09:30:00  SIGABRT "
                 "(raised by the process itself)\n");
    EXPECT_PRED2(Contains, r.out, "view.cpp,12");
    EXPECT_FALSE(Contains(r.out, "/opt/app/viewer, line 0")) << r.out;
    r = RunTool({"summary", "--json", a, b});
    EXPECT_PRED2(Contains, r.out,
                 "\"where\": \"viewer+0x2340\",\n      \"module\": \"viewer\",\n"
                 "      \"offset\": 9024,\n      \"function\": null,\n      \"count\": 2,\n"
                 "      \"logs\": 2,");
    r = RunTool({"log", "--kind", "crash", b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qdtest::Lines(r.out).size(), 4u) << r.out;
    EXPECT_FALSE(Contains(r.out, "ASSERT")) << r.out;
    r = RunTool({"log", "--json", "--kind", "crash", a});
    EXPECT_PRED2(Contains, r.out, "\"kind\": \"CRASH\"");
    EXPECT_PRED2(Contains, r.out, "\"key\": null");
    r = RunTool({"check", a, b});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_PRED2(Contains, r.out, "CRASH 3");
    EXPECT_PRED2(Contains, r.out, "viewer+0x2340");
    EXPECT_EQ(RunTool({"check", "--kind", "trace", a, b}).status, 0);
}

// Logs sent from three machines, merged: two log files under names of their own and a folder
// (with its QDDIAGNOSTIC.TXT, CR LF as on Win32). Counted by hand: view.cpp,120 has 2 + 1 + 1
// messages in all three logs, the first (by its time) B's "items > 11", the last C's; net.cpp,7
// 1 + 1 + 1, the first C's of the year before; disk.cpp,30 one critical error in B; 8 messages,
// 4 assertions, 3 traces, 1 critical error, and C's one malformed line.
TEST(QddiagLog, SummaryMergesLogsFromManyMachines) {
    const std::string dir = Fresh();
    const std::string b = dir + "machineB";
    ASSERT_TRUE(qdtest::CreateDir(b));
    const std::string a = dir + "A.TXT", c = dir + "C.TXT";
    qdtest::WriteFile(
        a,
        "* Quadrel Diagnostic Log File *\n01/05/26   09:00:00\n\n"
        "01/05/26 09:00:01 ASSERT    1, src/view.cpp, line 120. MESSAGE: items > 10\n"
        "01/05/26 09:00:02 TRACE    2, src/net.cpp, line 7. MESSAGE: retry\n"
        "01/05/26 09:00:03 ASSERT    3, src/view.cpp, line 120. MESSAGE: items > 10\n");
    qdtest::WriteFile(b + qdtool::kSep + qdtool::kLog,
                      "* Quadrel Diagnostic Log File *\r\n01/04/26   18:29:59\r\n\r\n"
                      "01/04/26 18:30:00 ASSERT    1, src/view.cpp, line 120. MESSAGE: items > "
                      "11\r\n"
                      "01/04/26 18:30:05 CRITICAL ERROR    2, src/disk.cpp, line 30. MESSAGE: disk "
                      "full\r\n"
                      "01/04/26 18:31:00 TRACE    3, src/net.cpp, line 7. MESSAGE: retry 2\r\n");
    qdtest::WriteFile(c,
                      "12/31/25 23:59:59 TRACE    1, src/net.cpp, line 7. MESSAGE: retry 0\n"
                      "01/06/26 08:00:00 ASSERT    2, src/view.cpp, line 120. MESSAGE: items > 12\n"
                      "01/06/26 08:00:01 ASSERT broken\n");
    qdtool::RunResult r = RunTool({"summary", a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bLog = b + qdtool::kSep + qdtool::kLog;
    const std::string expected[] = {
        "Log       " + a +
            ", 269 bytes, started 01/05/26 09:00:00, 3 messages\n"
            "Log       " +
            bLog +
            ", 283 bytes, started 01/04/26 18:29:59, 3 messages\n"
            "Log       " +
            c +
            ", 175 bytes, started (no header), 2 messages\n"
            "Messages  8 in 3 logs, the first at 12/31/25 23:59:59, the last at 01/06/26 08:00:00\n"
            "Malformed 1 lines\n\n"
            "Kind            Count\nCRITICAL ERROR      1\nASSERT              4\nTRACE            "
            "   3\n\n",
        "Count  Logs  Kind            Key           Location                First              Last"
        "               First message\n"
        "    4     3  ASSERT          view.cpp,120  src/view.cpp, line 120  01/04/26 18:30:00  "
        "01/06/26 08:00:00  items > 11\n"
        "    3     3  TRACE           net.cpp,7     src/net.cpp, line 7     12/31/25 23:59:59  "
        "01/05/26 09:00:02  retry 0\n"
        "    1     1  CRITICAL ERROR  disk.cpp,30   src/disk.cpp, line 30   01/04/26 18:30:05  "
        "01/04/26 18:30:05  disk full\n",
    };
    for (const std::string& e : expected) EXPECT_PRED2(Contains, r.out, e);

    r = RunTool({"summary", "--json", "--top", "1", a, b, c});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out,
                 "  \"messages\": 8,\n  \"malformed\": 1,\n  \"cutLines\": 0,\n"
                 "  \"first\": \"12/31/25 23:59:59\",\n  \"last\": \"01/06/26 08:00:00\",\n");
    EXPECT_PRED2(Contains, r.out,
                 "\"key\": \"view.cpp,120\",\n      \"count\": 4,\n      \"logs\": 3,\n"
                 "      \"kinds\": [\n        \"ASSERT\"\n      ],\n"
                 "      \"first\": \"01/04/26 18:30:00\",\n      \"last\": \"01/06/26 08:00:00\",\n"
                 "      \"firstKind\": \"ASSERT\",\n      \"firstText\": \"items > 11\",\n"
                 "      \"firstLog\": " +
                     qdtool::JsonString(bLog) + ",\n      \"firstLineNumber\": 4,");
    EXPECT_PRED2(Contains, r.out, "\"moreLocations\": 2");
    // The same logs one after the other, each under its name.
    r = RunTool({"log", "--kind", "critical", a, b});
    EXPECT_EQ(r.out, "==> " + a + " <==\n\n==> " + bLog +
                         " <==\n01/04/26 18:30:05 CRITICAL ERROR    2, src/disk.cpp, line 30. "
                         "MESSAGE: disk full\n");
    // A log that cannot be read fails the whole summary, naming it.
    r = RunTool({"summary", a, dir + "missing.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_PRED2(Contains, r.err, "no such program, folder or log: " + dir + "missing.txt");
}

// The CI recipe (docs/ci.md) for a run nobody watches: no box waits (on Win32 none is pressed, so
// one that came would hold the run until its deadline), the notice goes to standard error and into
// the log as the first line, which the tool reads as a notice, not as a message.
TEST(QddiagLog, TheUnattendedRecipeRunsWithoutABoxAndLogsTheNotice) {
    const std::string dir = Fresh();
    const std::string peer = qdtool::PlacePeer(dir);
    for (const std::vector<std::string>& edit :
         std::vector<std::vector<std::string>>{{"mode", "log"}, {"enable"}, {"unattended", "on"}}) {
        std::vector<std::string> args = edit;
        args.push_back(dir);
        ASSERT_EQ(RunTool(args).status, 0);
    }
    const qdtool::RunResult p = qdtool::RunProgram(peer, {"report"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_PRED2(Contains, p.err,
                 "Quadrel Diagnostic Library: !!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD "
                 "!!!!! (unattended: DIAGNOSTIC_UNATTENDED=1; answered OK)\n");
    const std::string notice =
        "NOTICE    0, .\\qddebug, line 0. MESSAGE: !!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE "
        "BUILD !!!!! Program: " +
        peer;

    qdtool::RunResult r = RunTool({"log", dir});
    std::vector<std::string> all = Undated(r.out);
    ASSERT_EQ(all.size(), 4 + std::size(kReported)) << r.out;
    EXPECT_EQ(all[3], notice);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.end()),
              std::vector<std::string>(std::begin(kReported), std::end(kReported)));
    EXPECT_EQ(Undated(RunTool({"log", "--kind", "notice", dir}).out),
              std::vector<std::string>{notice});
    EXPECT_EQ(Undated(RunTool({"log", "--kind", "critical", dir}).out),
              std::vector<std::string>{kReported[7]});

    // Counted as what it is: the messages are the program's eight.
    r = RunTool({"summary", dir});
    EXPECT_PRED2(Contains, r.out, "Messages  8, the first at ");
    EXPECT_PRED2(Contains, r.out, "TRACE               3\nNOTICE              1\n");
    // The notice in a table of its own, after the program's messages.
    const std::string untimed = Untimed(r.out);
    const std::string notices =
        "\n\nCount  Kind    Key  Location           First              Last               First "
        "message\n    1  NOTICE  -    .\\qddebug, line 0  T  T  !!!!! DIAGNOSTIC MODE IS ENABLED "
        "IN RELEASE BUILD !!!!! Program: " +
        peer + "\n";
    ASSERT_GT(untimed.size(), notices.size()) << untimed;
    EXPECT_EQ(untimed.substr(untimed.size() - notices.size()), notices);
    EXPECT_EQ(untimed.find("NOTICE  -"), untimed.rfind("NOTICE  -"));  // only there
    r = RunTool({"summary", "--json", dir});
    EXPECT_PRED2(Contains, r.out, "\"messages\": 8,");
    EXPECT_PRED2(Contains, r.out, "\"TRACE\": 3,\n    \"NOTICE\": 1\n");
    EXPECT_PRED2(Contains, r.out, "\"notices\": [\n    {\n      \"path\": \".\\\\qddebug\",");
    EXPECT_PRED2(Contains, r.out, "\"key\": null,");
    EXPECT_PRED2(Contains, RunTool({"status", dir}).out, "Messages      8, the first at ");
    r = RunTool({"exclude", "--message", "0", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_PRED2(Contains, r.err, "(its messages run from 1 to 7)");
}

TEST(QddiagLog, JsonAndTextCarryWhatTheLogHoldsWithoutHarm) {
    const std::string dir = Fresh();
    qdtest::WriteFile(dir + qdtool::kLog,
                      "* Quadrel Diagnostic Log File *\r\n02/09/10   11:00:38\r\n\r\n"
                      "02/09/10 11:00:38 ASSERT 10000, c:\\q\"x\xe4.cpp, line 5. MESSAGE: a, line "
                      "6. MESSAGE: b\x01\r\n"
                      "02/09/10 11:00:39 ASSERT 10001, c:\\q\"x\xe4.cpp, line 5\r\n"
                      "02/09/10 11:00:40 TRACE broken\r\n");
    qdtool::RunResult r = RunTool({"summary", "--json", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "\"path\": \"c:\\\\q\\\"x\\u00e4.cpp\",\n      \"line\": 5,");
    EXPECT_PRED2(Contains, r.out, "\"count\": 2,");
    EXPECT_PRED2(Contains, r.out, "\"malformed\": 1,");
    EXPECT_PRED2(Contains, r.out, "\"first\": \"02/09/10 11:00:38\"");
    EXPECT_PRED2(Contains, r.out, "\"last\": \"02/09/10 11:00:39\"");
    for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    // Bytes that are no UTF-8 as the characters of their number; UTF-8 as it is.
    qdtest::WriteFile(dir + qdtool::kIni,
                      "[DIAGNOSTIC_OPTIONS]\r\nINCLUDE_FILE=\xf8\x80\x80\xff\xc3\xa4\xe0\x80\r\n");
    r = RunTool({"status", "--json", dir});
    EXPECT_PRED2(Contains, r.out,
                 "\"INCLUDE_FILE\": \"\\u00f8\\u0080\\u0080\\u00ff\xc3\xa4\\u00e0\\u0080\"");
    r = RunTool({"exclude", "--message", "10000", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ValueIn(qdtest::ReadFile(dir + qdtool::kIni), "EXCLUDE_LINE"), "q\"x\xe4.cpp,5");
}

// A log that every start appended to: each run begins with a header, its notice names the
// process and the program, and every message carries the run it follows; a run without the
// notice (an older start) is known by its header alone. The notices of the runs are no
// notices: summary counts them as starts, log --kind leaves them out.
TEST(QddiagLog, EveryMessageOfAnAppendedLogCarriesItsRun) {
    const std::string dir = Fresh();
    const std::string header2 = "* Quadrel Diagnostic Log File *\n01/05/26   09:00:05\n\n";
    qdtest::WriteFile(
        dir + qdtool::kLog,
        "* Quadrel Diagnostic Log File *\n01/05/26   09:00:00\n\n"
        "01/05/26 09:00:00 ASSERT    1, a.cpp, line 1. MESSAGE: in the old run\n" +
            header2 +
            "01/05/26 09:00:05 NOTICE    0, .\\qddebug, line 0. MESSAGE: Started by process 41: "
            "/ci/suite\n"
            "01/05/26 09:00:06 ASSERT    1, b.cpp, line 2. MESSAGE: a text\n"
            "* Quadrel Diagnostic Log File *\n"
            "that only looks like a header\n" +
            header2 +
            "01/05/26 09:00:05 NOTICE    0, .\\qddebug, line 0. MESSAGE: Started by process 42: "
            "/ci/suite\n"
            "01/05/26 09:00:07 TRACE    1, c.cpp, line 3. MESSAGE: last\n");
    qdtool::RunResult r = RunTool({"log", "--json", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = qdtest::Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_PRED2(Contains, lines[0],
                 "\"run\": {\"number\": 1, \"started\": \"01/05/26 09:00:00\", \"process\": "
                 "null, \"program\": null}, \"lineNumber\": 4,");
    EXPECT_PRED2(Contains, lines[1],
                 "\"run\": {\"number\": 2, \"started\": \"01/05/26 09:00:05\", \"process\": "
                 "41, \"program\": \"/ci/suite\"}, \"lineNumber\": 9,");
    EXPECT_PRED2(Contains, lines[1],
                 "\"text\": \"a text\\n* Quadrel Diagnostic Log File *\\nthat only looks like "
                 "a header\"");
    EXPECT_PRED2(Contains, lines[2],
                 "\"number\": 3, \"started\": \"01/05/26 09:00:05\", "
                 "\"process\": 42,");
    r = RunTool({"summary", dir});
    EXPECT_PRED2(Contains, r.out,
                 "started 01/05/26 09:00:00, 3 starts, the last at 01/05/26 "
                 "09:00:05\n");
    EXPECT_PRED2(Contains, r.out, "Messages  3, ");
    EXPECT_EQ(r.out.find("NOTICE"), std::string::npos) << r.out;
    EXPECT_EQ(RunTool({"log", "--kind", "notice", dir}).out, "");
    EXPECT_PRED2(Contains, RunTool({"status", dir}).out,
                 "Log started   01/05/26 09:00:00, the first of 3 starts; the last at 01/05/26 "
                 "09:00:05\n");
}

// Mangled names in a log of either platform (an ELF module's symbol table, a mingw DLL's
// exports with i386 COFF's extra underscore and a stdcall suffix) read demangled in the text,
// the JSON and the summary; a frame line without one is printed as the log has it.
TEST(QddiagLog, FramesReadDemangledInTheTextTheJsonAndTheSummary) {
    const std::string dir = Fresh();
    qdtest::WriteFile(
        dir + qdtool::kLog,
        "* Quadrel Diagnostic Log File *\r\n02/09/10   11:00:38\r\n\r\n"
        "02/09/10 11:00:38 ASSERT    1, main.cpp, line 7. MESSAGE: n > 0\r\n"
        "    #0 0x0040162d app.exe+0x162d __ZL11parse_countPKc main.cpp:7\r\n"
        "    #1 0x6a2c1a10 lib.dll+0x1a10 __ZN3lib4Grid4drawEv@4\r\n"
        "    #2 0x00005639885d3425 viewer+0x1425 _ZN6viewer4LoadEi [build-id ab12]\r\n"
        "    #3 0x0040170d app.exe+0x170d main main.cpp:20\r\n"
        "    #4 0x0040180d app.exe+0x180d _Znot_a_name\r\n");
    qdtool::RunResult r = RunTool({"log", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out,
                 "    #0 0x0040162d app.exe+0x162d parse_count(char const*) main.cpp:7\n"
                 "    #1 0x6a2c1a10 lib.dll+0x1a10 lib::Grid::draw()\n"
                 "    #2 0x00005639885d3425 viewer+0x1425 viewer::Load(int) [build-id ab12]\n"
                 "    #3 0x0040170d app.exe+0x170d main main.cpp:20\n"
                 "    #4 0x0040180d app.exe+0x180d _Znot_a_name\n");
    r = RunTool({"log", "--json", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "\"function\": \"parse_count(char const*)\"");
    EXPECT_PRED2(Contains, r.out, "\"function\": \"lib::Grid::draw()\"");
    EXPECT_PRED2(Contains, r.out, "\"function\": \"viewer::Load(int)\"");
    r = RunTool({"summary", "--json", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "\"function\": \"parse_count(char const*)\"");
}

// With kept logs, --all reads them first, the oldest first, then the log: a log kept from an
// earlier, longer DIAGNOSTIC_LOG_KEEP (kept log 2, written here) and two real runs, the first
// of which the second kept.
TEST(QddiagLog, AllReadsTheKeptLogsOldestFirstThenTheLog) {
    const std::string dir = Fresh();
    const std::string peer = qdtool::PlacePeer(dir);
    qdtest::WriteFile(
        dir + qdtool::kIni,
        qdtest::ProfileText({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_LOG_KEEP=1"}));
    qdtest::WriteFile(
        dir + "QDDIAGNOSTIC.2.TXT",
        "* Quadrel Diagnostic Log File *\r\n02/09/10   11:00:38\r\n\r\n"
        "02/09/10 11:00:39 CRITICAL ERROR    1, old.cpp, line 5. MESSAGE: oldest\r\n");
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(qdtool::RunProgram(peer, {"report"}, qdtool::PressingNotice()).status, 0);

    const std::string kept2 = "==> " + dir + "QDDIAGNOSTIC.2.TXT <==";
    const std::string kept1 = "==> " + dir + "QDDIAGNOSTIC.1.TXT <==";
    const std::string log = "==> " + dir + qdtool::kLog + " <==";
    qdtool::RunResult r = RunTool({"log", "--all", "--kind", "critical", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Undated(r.out), (std::vector<std::string>{
                                  kept2,
                                  "CRITICAL ERROR    1, old.cpp, line 5. MESSAGE: oldest",
                                  "",
                                  kept1,
                                  "CRITICAL ERROR    6, src/peer.cpp, line 30. MESSAGE: disk full",
                                  "",
                                  log,
                                  "CRITICAL ERROR    6, src/peer.cpp, line 30. MESSAGE: disk full",
                              }));
    r = RunTool({"log", "--all", dir});
    const std::vector<std::string> all = Undated(r.out);
    ASSERT_EQ(all.size(), 4 + 2 * (3 + std::size(kReported)) + 5) << r.out;
    EXPECT_EQ(all[4], "CRITICAL ERROR    1, old.cpp, line 5. MESSAGE: oldest");
    EXPECT_EQ(all[6], kept1);
    EXPECT_EQ(all[7], "* Quadrel Diagnostic Log File *") << "each log with its header";
    r = RunTool({"log", dir});
    EXPECT_EQ(Undated(r.out).size(), 3 + std::size(kReported)) << "without --all the log alone";

    // The kept logs and the log merged, as logs given by name are.
    r = RunTool({"summary", "--all", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_PRED2(Contains, r.out, "Log       " + dir + "QDDIAGNOSTIC.2.TXT, ");
    EXPECT_PRED2(Contains, r.out, "started 02/09/10 11:00:38, 1 messages");
    EXPECT_PRED2(Contains, r.out, "Messages  17 in 3 logs, the first at 02/09/10 11:00:39");
    EXPECT_PRED2(Contains, r.out, "CRITICAL ERROR      3\n");
    r = RunTool({"summary", "--all", "--json", dir});
    EXPECT_PRED2(Contains, r.out, "QDDIAGNOSTIC.1.TXT");
    EXPECT_PRED2(Contains, r.out, "\"messages\": 17,");
    r = RunTool({"summary", "--json", dir});
    EXPECT_PRED2(Contains, r.out, "\"messages\": 8,");
    EXPECT_FALSE(Contains(r.out, "QDDIAGNOSTIC.1.TXT"));

    r = RunTool({"status", dir});
    EXPECT_PRED2(Contains, r.out,
                 "Kept logs     2 (DIAGNOSTIC_LOG_KEEP=1: every start keeps the log; qddiag keep "
                 "N)\n");
    EXPECT_FALSE(Contains(r.out, "unknown key"));
    r = RunTool({"status", "--json", dir});
    EXPECT_PRED2(Contains, r.out, "\"keep\": 1,\n    \"kept\": 2");
}

// A program started again truncates the log: --follow reads it again from its start.
TEST(QddiagLog, FollowShowsWhatIsAppendedAcrossARestart) {
    const std::string dir = Fresh();
    const std::string peer = qdtool::PlacePeer(dir);
    ASSERT_EQ(RunTool({"enable", dir}).status, 0);
    qdtool::Background follow(qdtool::ToolPath(), {"log", "--follow", "--kind", "assert", dir});
    ASSERT_TRUE(follow.started());
    const qdtool::RunOptions run = qdtool::PressingNotice();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // A second apart, so that the second log's header differs from the first's: two logs
        // of the same second, byte for byte the same, would be one log to any reader.
        if (round == 2) qdtool::SleepMs(1100);
        ASSERT_EQ(qdtool::RunProgram(peer, {"report"}, run).status, 0);
        std::size_t asserts = 0;
        for (int waited = 0; waited < 30000 && asserts < 4u * round; waited += 20) {
            qdtool::SleepMs(20);
            const std::string out = follow.Out();
            asserts = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
        }
        EXPECT_EQ(asserts, 4u * round) << follow.Out();
    }
    follow.Kill();
    const std::vector<std::string> lines = Undated(follow.Out());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], kReported[0]);
    EXPECT_EQ(lines[4], kReported[0]);  // counted from 1 again: the second run's
    EXPECT_EQ(lines[7], kReported[8]);
    EXPECT_PRED2(Contains, follow.Err(), dir + qdtool::kLog + " was started again");
}

// ---- a running program -----------------------------------------------------------------------

// A program turns the engine on while the tool starts the same profile (its options section
// has no entries, so both write the template): the tool checks the section and writes the
// template as one edit under the profile lock, so the program's DIAGNOSTIC_ENABLE=1 comes either
// before the check (and the tool leaves the section as it is) or after the template, never in
// between to be overwritten. The program starts writing at a later moment of the tool's start in
// each round, over a profile long enough (100000 lines beside the section) that the tool's check
// takes a while: a tool that checked and wrote as two edits lost the program's write in about a
// quarter of the rounds.
TEST(QddiagConcurrent, AProgramsWriteWhileTheToolStartsTheProfileIsKept) {
    std::string other = "[OTHER]\r\n";
    for (int i = 0; i < 100000; ++i) other += "k=v\r\n";
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        const std::string dir = Fresh() + "r" + std::to_string(round) + qdtool::kSep;
        ASSERT_TRUE(qdtest::CreateDir(dir));
        const std::string peer = qdtool::PlacePeer(dir);
        qdtool::Background program(peer, {"enable"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(qdtool::AwaitFile(dir + "ready", 60000)) << program.Err();
        qdtest::WriteFile(dir + qdtool::kIni, other);  // no options section any more
        qdtool::Background tool(qdtool::ToolPath(), {"mode", "log", dir});
        ASSERT_TRUE(tool.started());
        std::this_thread::sleep_for(std::chrono::microseconds(400 * round));
        qdtest::WriteFile(dir + "go", "1");
        EXPECT_EQ(tool.Wait(60000), 0) << tool.Err();
        EXPECT_EQ(program.Wait(60000), 0) << program.Err();
        const std::string profile = qdtest::ReadFile(dir + qdtool::kIni);
        EXPECT_EQ(ValueIn(profile, "DIAGNOSTIC_ENABLE"), "1");
        EXPECT_EQ(ValueIn(profile, "DIAGNOSTIC_MODE"), "1");
    }
}

// The peer keeps logging while the tool edits the profile; in between, in turn, the peer reads
// the profile again and edits the same list itself. Neither loses the other's edit, no log line
// is lost, and the tool's last exclusion reaches the running program.
TEST(QddiagConcurrent, ARunningProgramAndTheToolKeepEachOthersEdits) {
    const std::string dir = Fresh();
    const std::string peer = qdtool::PlacePeer(dir);
    qdtool::Background program(peer, {"run"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(qdtool::AwaitFile(dir + "ready", 60000)) << program.Err();
    std::string expected;
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(step);
        const std::string location = step < 6 ? "tool.cpp:" + std::to_string(step) : "peer.cpp:7";
        const qdtool::RunResult r = RunTool({"exclude", location, dir});
        EXPECT_EQ(r.status, 0) << r.err;
        qdtool::SleepMs(20);  // the program logs on meanwhile
        if (step == 3) {
            EXPECT_EQ(RunTool({"mode", "log+dialog", dir}).status, 0);
        }
        qdtest::WriteFile(dir + "edit." + std::to_string(step), "1");
        ASSERT_TRUE(qdtool::AwaitFile(dir + "edited." + std::to_string(step), 60000));
        expected += (step > 1 ? ";" : "") +
                    (step < 6 ? "tool.cpp," + std::to_string(step) : std::string("peer.cpp,7")) +
                    ";peer.cpp," + std::to_string(200 + step);
    }
    qdtool::SleepMs(100);  // ticks after the last step are dropped by the program
    qdtest::WriteFile(dir + "stop", "1");
    ASSERT_EQ(program.Wait(60000), 0) << program.Err();

    const std::string profile = qdtest::ReadFile(dir + qdtool::kIni);
    EXPECT_EQ(ValueIn(profile, "EXCLUDE_LINE"), expected);
    EXPECT_EQ(ValueIn(profile, "DIAGNOSTIC_MODE"), "3");
    EXPECT_EQ(ValueIn(profile, "DIAGNOSTIC_ENABLE"), "1");
    EXPECT_PRED2(Contains, profile, ";Exclude messages");  // the template's comments stay

    // Every tick up to the last step is in the log, in order, whole; none after it.
    const std::vector<std::string> lines = Undated(qdtest::ReadFile(dir + qdtool::kLog));
    long ticks = 0;
    int steps = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (Contains(l, "line 99. MESSAGE: step ")) {
            EXPECT_EQ(l.substr(l.size() - 1), std::to_string(++steps));
        } else {
            ASSERT_PRED2(Contains, l,
                         ", src/peer.cpp, line 7. MESSAGE: tick " + std::to_string(++ticks));
            EXPECT_LT(steps, 6) << "a tick after the program excluded its location";
        }
    }
    EXPECT_EQ(steps, 6);
    const long ran = std::stol(program.Out());
    EXPECT_GT(ran, ticks);  // the program went on ticking, unlogged
    const qdtool::RunResult summary = RunTool({"summary", "--json", dir});
    EXPECT_PRED2(Contains, summary.out,
                 "\"messages\": " + std::to_string(ticks + steps) + ",\n  \"malformed\": 0,");
}

// A program edits its exclude list without a pause while the tool excludes 20 other locations
// one run after the other. A line export is one read-modify-write of the list as the profile
// holds it at that moment, under the profile lock the tool takes too: no edit of either is lost,
// and the list the program holds after its last edit is the profile's, the tool's keys with it.
// (A line export that wrote the list as the program had loaded it lost the tool's keys, all 20
// of them here, every tool run ending in success.)
TEST(QddiagConcurrent, AProgramsLineExportsKeepTheToolsExclusions) {
    const std::string dir = Fresh();
    const std::string peer = qdtool::PlacePeer(dir);
    qdtool::Background program(peer, {"race"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(qdtool::AwaitFile(dir + "ready", 60000)) << program.Err();
    for (int line = 101; line <= 120; ++line) {
        const qdtool::RunResult r = RunTool({"exclude", "tool.cpp:" + std::to_string(line), dir});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    qdtest::WriteFile(dir + "stop", "1");
    ASSERT_EQ(program.Wait(60000), 0) << program.Err();

    const std::vector<std::string> out = qdtest::Lines(program.Out());
    ASSERT_FALSE(out.empty());
    const int rounds = std::stoi(out[0]);
    EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end()), std::vector<std::string>())
        << "keys of the tool the program does not hold after its last edit";
    std::set<std::string> keys;
    const std::string list = ValueIn(qdtest::ReadFile(dir + qdtool::kIni), "EXCLUDE_LINE");
    for (std::size_t from = 0; from <= list.size();) {
        const std::size_t end = std::min(list.find(';', from), list.size());
        keys.insert(list.substr(from, end - from));
        from = end + 1;
    }
    std::set<std::string> want;
    for (int line = 101; line <= 120; ++line) want.insert("tool.cpp," + std::to_string(line));
    for (int round = 0; round < std::min(rounds, 30); ++round)
        want.insert("peer.cpp," + std::to_string(100 + round));
    std::vector<std::string> lost, extra;
    std::set_difference(want.begin(), want.end(), keys.begin(), keys.end(),
                        std::back_inserter(lost));
    std::set_difference(keys.begin(), keys.end(), want.begin(), want.end(),
                        std::back_inserter(extra));
    EXPECT_EQ(lost, std::vector<std::string>()) << "after " << rounds << " rounds of the program";
    EXPECT_EQ(extra, std::vector<std::string>());
}

// ---- the gate of a CI job --------------------------------------------------------------------

const char kGateHeader[] = "* Quadrel Diagnostic Log File *\r\n01/05/26   09:00:00\r\n\r\n";

std::string GateLine(const char* kind, int counter, const char* where, const char* text) {
    return std::string("01/05/26 09:00:01 ") + kind + "    " + std::to_string(counter) + ", " +
           where + ". MESSAGE: " + text + "\r\n";
}

// check exits 1 when the logs hold messages of the kinds asked for and names the locations that
// failed most; 0 when they hold none; 2 when a log cannot be read or the command is wrong.
TEST(QddiagCheck, ExitsOneOnFailuresZeroOnNoneTwoWhenALogCannotBeRead) {
    const std::string dir = Fresh();
    const std::string traced = dir + "traced.txt", failed = dir + "failed.txt";
    qdtest::WriteFile(traced, kGateHeader + GateLine("TRACE", 1, "t.cpp, line 3", "fine"));
    qdtest::WriteFile(failed, kGateHeader + GateLine("TRACE", 1, "t.cpp, line 3", "fine") +
                                  GateLine("ASSERT", 2, "src/a.cpp, line 9", "x > 0") +
                                  GateLine("ASSERT", 3, "src/a.cpp, line 9", "x > 0") +
                                  GateLine("CRITICAL ERROR", 4, "src/b.cpp, line 1", "gone"));
    qdtool::RunResult r = RunTool({"check", traced});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_PRED2(Contains, r.out,
                 "Passed    no CRITICAL ERROR or ASSERT in 1 log (1 messages of other kinds)");
    r = RunTool({"check", traced, failed});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_PRED2(Contains, r.out, "Failed    3 messages (CRITICAL ERROR 1, ASSERT 2) in 2 logs");
    EXPECT_PRED2(Contains, Untimed(r.out),
                 "    2     1  ASSERT          a.cpp,9  src/a.cpp, line 9  T  T  x > 0\n"
                 "    1     1  CRITICAL ERROR  b.cpp,1  src/b.cpp, line 1  T  T  gone\n");
    r = RunTool({"check", "--kind", "critical", "--top", "1", failed});
    EXPECT_EQ(r.status, 1);
    EXPECT_PRED2(Contains, r.out, "Failed    1 messages (CRITICAL ERROR 1) in 1 log");
    EXPECT_EQ(RunTool({"check", "--kind", "trace", traced}).status, 1);
    // What cannot be read fails the command: a folder without a log, a name that is nothing.
    r = RunTool({"check", dir});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_PRED2(Contains, r.err, qdtool::kLog);
    EXPECT_EQ(RunTool({"check", dir + "nothing" + qdtool::kSep + "x.txt"}).status, 2);
}

// A suite's failures in a kept log count with --all only.
TEST(QddiagCheck, AllReadsTheKeptLogsToo) {
    const std::string dir = Fresh();
    qdtest::WriteFile(dir + "QDDIAGNOSTIC.1.TXT",
                      kGateHeader + GateLine("ASSERT", 1, "old.cpp, line 2", "earlier"));
    qdtest::WriteFile(dir + qdtool::kLog, kGateHeader);
    EXPECT_EQ(RunTool({"check", dir}).status, 0);
    const qdtool::RunResult r = RunTool({"check", "--all", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_PRED2(Contains, r.out, "old.cpp,2");
}

}  // namespace
