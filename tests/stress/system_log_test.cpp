// The system log of the shipped library, each case on a machine of its own
// (tests/support/private_system_log.h) with a real systemd-journald, read back with journalctl:
// every kind's record in the log's order with its fields and priority, a stack's frames, a text
// of control bytes and bad UTF-8 byte for byte, eight processes at once (nothing lost, each one's
// order kept), a journal stopped or killed while a program logs (the program goes on, the records
// lost are counted and said once), a machine without a system log, /dev/log where there is no
// journal, the key at 0, a set-user-ID program whose fields are its own, and a crash's record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "private_system_log.h"
#include "stress_support.h"

namespace {

using qdtest::FieldOf;

const char kHost[] = "qd-stress-host";
const char kOwnSource[] = ".\\qddebug";

std::string Dir() { return qdtest::ExeDir(); }

void WriteProfile(const std::vector<std::string>& options) {
    qdtest::WriteFile(Dir() + qdtest::kIniFile, qdtest::ProfileText(options));
}

std::vector<std::string> Profile(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> options = {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1",
                                        "DIAGNOSTIC_UNATTENDED=1", "DIAGNOSTIC_SYSLOG=1"};
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
}

// A role of this program, from the case's folder, with its standard error in a file.
int RunProgram(const std::string& role, const std::vector<std::string>& args = {},
               const std::string& err = "") {
    qdtest::ChildOptions options;
    options.stderrPath = err.empty() ? Dir() + role + ".err" : err;
    return qdtest::RunRole(qdtest::ExePath(), role, args, options);
}

// The log's message lines, taken apart.
std::vector<qdstress::LogLine> LogLines() {
    std::vector<qdstress::LogLine> lines;
    std::ifstream in(Dir() + qdtest::kLogFile);
    std::string line;
    while (std::getline(in, line)) {
        qdstress::LogLine l;
        if (qdstress::ParseLogLine(line, &l)) lines.push_back(l);
    }
    return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

void WaitForFile(const std::string& path) {
    while (!qdtest::FileExists(path)) qdstress::SleepMs(2);
}

long Number(const qd::JournalEntry& e, const char* field) {
    return std::atol(FieldOf(e, field).c_str());
}

// The journal's records of the library once the last one is the one whose MESSAGE is text (30 s
// at most).
std::vector<qd::JournalEntry> RecordsUntil(qdtest::PrivateJournal* journal,
                                           const std::string& text) {
    std::vector<qd::JournalEntry> records;
    for (int waited = 0; waited < 30000; waited += 100) {
        records = journal->Records("QD_KIND");
        if (!records.empty() && FieldOf(records.back(), "MESSAGE") == text) break;
        qdstress::SleepMs(100);
    }
    return records;
}

std::string ExeName() {
    const std::string exe = qdtest::ExePath();
    return exe.substr(exe.find_last_of('/') + 1);
}

}  // namespace

// Every kind the log has, each a line there and a record here.
QD_ROLE(syslog_kinds) {
    QDDebugLine("kinds.cpp", 1, "a critical error", KIND_CRITICAL);  // unattended: logged
    QDDebugLine("kinds.cpp", 2, "an assertion", KIND_ASSERT);
    QDDebugLine("kinds.cpp", 3, "a trace", KIND_TRACE);
    QDDebugLine("kinds.cpp", 4, "another kind", 7);
    QDDebugLogLine("kinds.cpp", 5, nullptr, KIND_ASSERT);
    return 0;
}

TEST(SystemLogJournal, EachKindIsARecordWithItsFieldsInTheLogsOrder) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::PrivateJournal journal;
    ASSERT_TRUE(journal.started()) << journal.why();
    WriteProfile(Profile());
    ASSERT_EQ(RunProgram("syslog_kinds"), 0);
    const std::vector<qdstress::LogLine> lines = LogLines();
    ASSERT_EQ(lines.size(), 6u);  // the release-build notice first
    const auto records = journal.WaitForRecords("QD_KIND", lines.size());
    ASSERT_EQ(records.size(), lines.size()) << journal.Said();
    const char* priorities[] = {"5", "2", "3", "6", "3", "3"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const qd::JournalEntry& r = records[i];
        EXPECT_EQ(FieldOf(r, "QD_KIND"), lines[i].kind);
        EXPECT_EQ(FieldOf(r, "QD_COUNTER"), std::to_string(lines[i].counter));
        EXPECT_EQ(FieldOf(r, "CODE_FILE"), lines[i].path);
        EXPECT_EQ(FieldOf(r, "CODE_LINE"), std::to_string(lines[i].line));
        EXPECT_EQ(FieldOf(r, "MESSAGE"), lines[i].hasText ? lines[i].text : "");
        EXPECT_EQ(FieldOf(r, "PRIORITY"), priorities[i]);
        EXPECT_EQ(FieldOf(r, "SYSLOG_IDENTIFIER"), ExeName());
        EXPECT_EQ(FieldOf(r, "QD_LOG"), Dir() + qdtest::kLogFile);
        EXPECT_EQ(r.Find("QD_FRAMES"), nullptr);
        EXPECT_EQ(r.Find("QD_DROPPED"), nullptr);
        EXPECT_EQ(FieldOf(r, "_HOSTNAME"), kHost);
    }
    EXPECT_EQ(FieldOf(records[0], "QD_KIND"), "NOTICE");
    EXPECT_EQ(FieldOf(records[0], "CODE_FILE"), kOwnSource);
    EXPECT_EQ(FieldOf(records[1], "QD_KIND"), "CRITICAL ERROR");
}

QD_ROLE(syslog_stack) {
    QDDebugLine("stack.cpp", 9, "with its frames", KIND_ASSERT);
    return 0;
}

TEST(SystemLogJournal, AStacksFramesAreTheRecordsQdFrames) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::PrivateJournal journal;
    ASSERT_TRUE(journal.started()) << journal.why();
    WriteProfile(Profile({"DIAGNOSTIC_STACK=1"}));
    ASSERT_EQ(RunProgram("syslog_stack"), 0);
    // The frame lines after the assertion's line in the log.
    const std::string log = qdtest::ReadFile(Dir() + qdtest::kLogFile);
    const std::size_t at = log.find("MESSAGE: with its frames\n");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string frames = log.substr(log.find('\n', at) + 1);
    ASSERT_EQ(frames.rfind("    #0 ", 0), 0u) << log;
    const auto records = journal.WaitForRecords("QD_FRAMES", 1);
    ASSERT_EQ(records.size(), 1u) << journal.Said();
    EXPECT_EQ(FieldOf(records[0], "QD_FRAMES"), frames);
    EXPECT_EQ(FieldOf(records[0], "MESSAGE"), "with its frames");
}

const char kOddText[] =
    "esc \x1b[31m, bell \a, latin-1 \xe4, stray \xff\xfe, cut \xe2\x82, two\nlines";

QD_ROLE(syslog_odd_text) {
    QDDebugLine("odd.cpp", 1, kOddText, KIND_ASSERT);
    return 0;
}

TEST(SystemLogJournal, ControlBytesAndBadUtf8ArriveByteForByte) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::PrivateJournal journal;
    ASSERT_TRUE(journal.started()) << journal.why();
    WriteProfile(Profile());
    ASSERT_EQ(RunProgram("syslog_odd_text"), 0);
    const auto records = journal.WaitForRecords("QD_KIND", 2);
    ASSERT_EQ(records.size(), 2u) << journal.Said();
    EXPECT_EQ(FieldOf(records[1], "MESSAGE"), kOddText);
    // journalctl gives a value that is no printable UTF-8 text as its bytes.
    EXPECT_NE(journal.Export().find("\"MESSAGE\":[101,115,99,32,27,"), std::string::npos);
}

// args: folder, process, messages.
QD_ROLE(syslog_writer) {
    const int process = std::stoi(args[1]), count = std::stoi(args[2]);
    if (!QDDebugInit(false)) return 2;
    qdstress::MarkReady(args[0], process);
    qdstress::WaitForGo(args[0]);
    for (int n = 0; n < count; ++n) {
        char text[32];
        std::snprintf(text, sizeof text, "p%d m%d", process, n);
        QDDebugLine("writer.cpp", 10, text, KIND_ASSERT);
    }
    return 0;
}

// Eight processes logging at once: within the queue a machine's journal has (512 datagrams),
// no record is lost, and each process's come in its order.
TEST(SystemLogJournal, EightProcessesAtOnceLoseNothingAndKeepTheirOrder) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::PrivateJournal journal;
    ASSERT_TRUE(journal.started()) << journal.why();
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_SYSLOG=1"});
    constexpr int kProcesses = 8, kEach = 60;
    std::vector<std::unique_ptr<qdtest::Child>> children;
    std::vector<qdtest::Child*> raw;
    for (int p = 0; p < kProcesses; ++p) {
        children.emplace_back(new qdtest::Child(
            qdtest::ExePath(),
            qdtest::RoleArgs("syslog_writer", {Dir(), std::to_string(p), std::to_string(kEach)})));
        raw.push_back(children.back().get());
    }
    ASSERT_TRUE(qdstress::ReleaseWhenReady(Dir(), kProcesses, raw));
    for (auto& c : children) EXPECT_EQ(c->Wait(60000), 0);
    const auto records = journal.WaitForRecords("QD_KIND", kProcesses * kEach);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kProcesses * kEach)) << journal.Said();
    std::map<std::string, std::vector<std::string>> byProcess;
    for (const auto& r : records) {
        EXPECT_EQ(r.Find("QD_DROPPED"), nullptr);
        byProcess[FieldOf(r, "_PID")].push_back(FieldOf(r, "MESSAGE"));
    }
    ASSERT_EQ(byProcess.size(), static_cast<std::size_t>(kProcesses));
    for (const auto& [pid, texts] : byProcess) {
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(kEach)) << pid;
        const std::string process = texts[0].substr(0, texts[0].find(' '));
        for (int n = 0; n < kEach; ++n) EXPECT_EQ(texts[n], process + " m" + std::to_string(n));
    }
}

// args: folder, lines before, lines while, lines after: before the first wait, while the
// journal is away, and after.
QD_ROLE(syslog_while_away) {
    const std::string dir = args[0];
    int n = 0;
    auto log = [&](int count) {
        for (int i = 0; i < count; ++i)
            QDDebugLine("away.cpp", 1, ("line " + std::to_string(n++)).c_str(), KIND_TRACE);
    };
    log(std::stoi(args[1]));
    qdtest::WriteFile(dir + "logged.1", "");
    WaitForFile(dir + "away");
    log(std::stoi(args[2]));
    qdtest::WriteFile(dir + "logged.2", "");
    WaitForFile(dir + "back");
    log(std::stoi(args[3]));
    return 0;
}

// The journal stopped (SIGSTOP: its queue fills and stays full) or killed (nothing reads its
// socket) while a program logs: the program goes on at its pace, every line is in the log, the
// records the journal could not take are counted in the next one it takes, and the loss is said
// once on standard error.
TEST(SystemLogJournal, AJournalStoppedOrKilledCostsRecordsNotTheProgram) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "stopped");
        qdtest::PrivateJournal journal;
        ASSERT_TRUE(journal.started()) << journal.why();
        const std::size_t before = journal.Records("QD_KIND").size();
        for (const char* f : {"logged.1", "logged.2", "away", "back"})
            std::remove((Dir() + f).c_str());
        WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_SYSLOG=1"});
        constexpr int kBefore = 20, kAway = 2000, kAfter = 1;
        qdtest::ChildOptions options;
        options.stderrPath = Dir() + "away.err";
        qdtest::Child program(
            qdtest::ExePath(),
            qdtest::RoleArgs("syslog_while_away", {Dir(), std::to_string(kBefore),
                                                   std::to_string(kAway), std::to_string(kAfter)}),
            options);
        WaitForFile(Dir() + "logged.1");
        ASSERT_EQ(journal.WaitForRecords("QD_KIND", before + kBefore).size(), before + kBefore);
        if (kill)
            journal.Kill();
        else
            journal.Stop();
        qdtest::WriteFile(Dir() + "away", "");
        for (int waited = 0; !qdtest::FileExists(Dir() + "logged.2") && waited < 60000;
             waited += 10)
            qdstress::SleepMs(10);
        ASSERT_TRUE(qdtest::FileExists(Dir() + "logged.2")) << "the program waited for the journal";
        if (kill)
            ASSERT_TRUE(journal.Start()) << journal.why();
        else
            journal.Continue();
        qdtest::WriteFile(Dir() + "back", "");
        ASSERT_EQ(program.Wait(60000), 0);
        EXPECT_EQ(LogLines().size(), static_cast<std::size_t>(kBefore + kAway + kAfter));
        // The records taken, in order, and the count of those lost carried by the last one,
        // which a journal that was stopped takes after those it still had in its queue.
        const auto records = RecordsUntil(&journal, "line " + std::to_string(kBefore + kAway));
        std::size_t taken = 0;
        long dropped = 0;
        for (std::size_t i = before; i < records.size(); ++i) {
            ++taken;
            dropped += Number(records[i], "QD_DROPPED");
        }
        const qd::JournalEntry& last = records.back();
        EXPECT_EQ(FieldOf(last, "MESSAGE"), "line " + std::to_string(kBefore + kAway));
        EXPECT_GT(dropped, 0);
        if (kill) {
            EXPECT_EQ(dropped, kAway);  // nothing read the socket
        }
        EXPECT_EQ(static_cast<long>(taken) + dropped, kBefore + kAway + kAfter);
        const std::string said = qdtest::ReadFile(options.stderrPath);
        EXPECT_EQ(Count(said, "QDDebugApi: the system log"), 1u) << said;
    }
}

QD_ROLE(syslog_many) {
    for (int i = 0; i < 1000; ++i) QDDebugLine("many.cpp", i, "nowhere to go", KIND_TRACE);
    return 0;
}

// No journal and no /dev/log: the program runs as it does without the key, saying what it says
// then and nothing more.
TEST(SystemLogJournal, WithoutASystemLogTheProgramRunsAsWithoutTheKey) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    std::string said[2];
    for (int key = 0; key < 2; ++key) {
        WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1",
                      "DIAGNOSTIC_SYSLOG=" + std::to_string(key)});
        const std::string err = Dir() + "many." + std::to_string(key) + ".err";
        ASSERT_EQ(RunProgram("syslog_many", {}, err), 0);
        said[key] = qdtest::ReadFile(err);
        EXPECT_EQ(LogLines().size(), 1000u);
    }
    EXPECT_EQ(said[1], said[0]);
}

// The key at 0 sends nothing, even to a journal that is there; the environment's override turns
// it on as it does any scalar key.
TEST(SystemLogJournal, TheKeyAtZeroSendsNothingAndTheEnvironmentMayTurnItOn) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::PrivateJournal journal;
    ASSERT_TRUE(journal.started()) << journal.why();
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_UNATTENDED=1",
                  "DIAGNOSTIC_SYSLOG=0"});
    ASSERT_EQ(RunProgram("syslog_kinds"), 0);
    EXPECT_EQ(LogLines().size(), 6u);
    qdstress::SleepMs(300);
    EXPECT_TRUE(journal.Records("QD_KIND").empty());
    qdtest::ChildOptions options;
    options.env = {"QDDIAGNOSTIC_SYSLOG=1"};
    options.stderrPath = Dir() + "override.err";
    ASSERT_EQ(qdtest::RunRole(qdtest::ExePath(), "syslog_kinds", {}, options), 0);
    EXPECT_EQ(journal.WaitForRecords("QD_KIND", 6).size(), 6u);
}

// Where there is no journal, a syslog daemon's /dev/log gets the RFC 5424 line.
TEST(SystemLogDevLog, WithoutAJournalDevLogGetsTheLine) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::DatagramReceiver devLog(qdtest::kDevLog);
    ASSERT_TRUE(devLog.ok());
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_SYSLOG=1"});
    qdtest::ChildOptions options;
    qdtest::Child program(qdtest::ExePath(), qdtest::RoleArgs("syslog_stack", {}), options);
    ASSERT_EQ(program.Wait(60000), 0);
    const std::vector<std::string> lines = devLog.Receive(1);
    ASSERT_EQ(lines.size(), 1u);
    const std::string tail = " " + std::string(kHost) + " " + ExeName() + " " +
                             std::to_string(program.pid()) +
                             " ASSERT [qd@32473 kind=\"ASSERT\" counter=\"1\" file=\"stack.cpp\" "
                             "line=\"9\" log=\"" +
                             Dir() + qdtest::kLogFile + "\"] with its frames";
    EXPECT_EQ(lines[0].rfind("<11>1 ", 0), 0u) << lines[0];
    ASSERT_GT(lines[0].size(), tail.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
}

// A set-user-ID program started by another user sends its records too, with fields of its own:
// its name from its file, whatever the caller gave as argv[0] or put in the environment.
TEST(SystemLogJournal, ASetUserIdProgramSendsFieldsOfItsOwn) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::PrivateJournal journal;
    ASSERT_TRUE(journal.started()) << journal.why();
    const std::string client = Dir() + "setuid-client";
    {
        std::ifstream in(qdtest::ExePath(), std::ios::binary);
        std::ofstream out(client, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chown(client.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(client.c_str(), 04755), 0);
    ASSERT_EQ(chmod(Dir().c_str(), 01777), 0);
    WriteProfile(Profile());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(121);
        setenv("SYSLOG_IDENTIFIER", "chosen-by-the-caller", 1);
        setenv("QDDIAGNOSTIC_SYSLOG", "0", 1);  // a privileged process reads no override
        execl(client.c_str(), "chosen-by-the-caller", "--qd-role", "syslog_stack",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto records = journal.WaitForRecords("QD_KIND", 2);
    ASSERT_EQ(records.size(), 2u) << journal.Said();
    EXPECT_EQ(FieldOf(records[1], "SYSLOG_IDENTIFIER"), "setuid-client");
    EXPECT_EQ(FieldOf(records[1], "MESSAGE"), "with its frames");
    EXPECT_EQ(FieldOf(records[1], "QD_LOG"), Dir() + qdtest::kLogFile);
    qdtest::RemoveFile(client);
}

// A crash: no core file in the case's folder, then a write through a null pointer.
QD_ROLE(syslog_crash) {
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    if (!QDDebugInit(false)) return 2;
    QDDebugLine("crash.cpp", 1, "before the crash", KIND_TRACE);
    *static_cast<volatile int*>(nullptr) = 1;
    return 3;
}

// The record of the process's own crash goes to the journal too, after its line, with the
// crash's priority and its frames, and the program still ends as the crash ends it.
TEST(SystemLogJournal, ACrashsRecordIsARecordOfTheJournalToo) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::PrivateJournal journal;
    ASSERT_TRUE(journal.started()) << journal.why();
    // The status the crash gives without the key (a sanitizer's, where one reports it).
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_CRASH=0"});
    const int status = RunProgram("syslog_crash");
    EXPECT_NE(status, 0);
    WriteProfile(
        {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_SYSLOG=1", "DIAGNOSTIC_CRASH=1"});
    EXPECT_EQ(RunProgram("syslog_crash"), status);
    const std::vector<qdstress::LogLine> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[1].kind, "CRASH");
    const auto records = journal.WaitForRecords("QD_KIND", 2);
    ASSERT_EQ(records.size(), 2u) << journal.Said();
    const qd::JournalEntry& crash = records[1];
    EXPECT_EQ(FieldOf(crash, "QD_KIND"), "CRASH");
    EXPECT_EQ(FieldOf(crash, "PRIORITY"), "2");
    EXPECT_EQ(FieldOf(crash, "MESSAGE"), lines[1].text);
    EXPECT_EQ(FieldOf(crash, "MESSAGE").rfind("SIGSEGV", 0), 0u) << FieldOf(crash, "MESSAGE");
    EXPECT_EQ(FieldOf(crash, "QD_COUNTER"), std::to_string(lines[1].counter));
    EXPECT_EQ(FieldOf(crash, "CODE_FILE"), lines[1].path);
    EXPECT_EQ(FieldOf(crash, "QD_FRAMES").rfind("    #0 ", 0), 0u) << FieldOf(crash, "QD_FRAMES");
}
