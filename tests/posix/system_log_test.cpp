// The POSIX backend's system log, each case on a machine of its own (a private /run and /dev)
// with a real socket where the journal's or /dev/log would be: one datagram of the record's
// fields on the journal's socket, an RFC 5424 line on /dev/log where there is no journal,
// nothing and no word where there is neither, records lost to a full queue, a failed send, a
// journal gone and back counted and said once, and the socket's number taken by the client
// left to it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "formats/journal_fields.h"
#include "platform/platform.h"
#include "private_system_log.h"
#include "system_call_faults.h"

namespace qd {
namespace platform {
namespace {

using qdtest::DatagramReceiver;

const char kHost[] = "qd-backend-host";

SystemLogRecord Record(const char* text, int counter) {
    SystemLogRecord r{};
    r.severity = kSeverityError;
    r.kindWord = "ASSERT";
    r.program = "backend_test";
    r.path = "system_log_test.cpp";
    r.line = 42;
    r.text = text;
    r.textLength = std::strlen(text);
    r.counter = counter;
    r.logPath = "/tmp/QDDIAGNOSTIC.TXT";
    r.frames = "";
    r.framesLength = 0;
    return r;
}

std::map<std::string, std::string> Fields(std::string datagram) {
    std::map<std::string, std::string> fields;
    std::string_view rest = datagram, name, value;
    while (TakeJournalField(&rest, &name, &value) == JournalRead::kField)
        fields[std::string(name)] = std::string(value);
    EXPECT_TRUE(rest.empty()) << "a datagram that is no list of fields";
    return fields;
}

// Standard error of this process goes to a file for the scope; Said() is what came.
class StderrToFile {
public:
    StderrToFile() : path_(qdtest::ExeDir() + "stderr.txt") {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrToFile() { Restore(); }
    std::string Said() {
        Restore();
        return qdtest::ReadFile(path_);
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The numbers of the process's sockets at kHighDescriptors (512) or above: the library's own.
std::vector<int> OwnSockets() {
    std::vector<int> found;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        const int fd = std::atoi(e->d_name);
        char target[64] = "";
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (fd >= 512 && readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0)
            found.push_back(fd);
    }
    if (d != nullptr) closedir(d);
    return found;
}

TEST(SystemLog, TheJournalGetsOneDatagramOfTheRecordsFields) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    DatagramReceiver journal(qdtest::kJournalSocket);
    ASSERT_TRUE(journal.ok());
    SystemLogOpen();
    SystemLogRecord r = Record("two\nlines", 5);
    const char frames[] = "    #0 0x1 backend_test+0x1\n";
    r.frames = frames;
    r.framesLength = sizeof frames - 1;
    SystemLogSend(r);
    const std::vector<std::string> got = journal.Receive(2, 500);
    ASSERT_EQ(got.size(), 1u);
    auto f = Fields(got[0]);
    EXPECT_EQ(f["MESSAGE"], "two\nlines");
    EXPECT_EQ(f["PRIORITY"], "3");
    EXPECT_EQ(f["CODE_FILE"], "system_log_test.cpp");
    EXPECT_EQ(f["CODE_LINE"], "42");
    EXPECT_EQ(f["SYSLOG_IDENTIFIER"], "backend_test");
    EXPECT_EQ(f["QD_KIND"], "ASSERT");
    EXPECT_EQ(f["QD_COUNTER"], "5");
    EXPECT_EQ(f["QD_LOG"], "/tmp/QDDIAGNOSTIC.TXT");
    EXPECT_EQ(f["QD_FRAMES"], frames);
    EXPECT_EQ(f.count("QD_DROPPED"), 0u);
    // Null texts go as empty ones, a severity out of range as the nearest.
    SystemLogRecord odd = Record("", 6);
    odd.text = nullptr;
    odd.kindWord = nullptr;
    odd.frames = nullptr;
    odd.framesLength = 9;
    odd.severity = 42;
    SystemLogSend(odd);
    f = Fields(journal.Receive(1, 5000).at(0));
    EXPECT_EQ(f["MESSAGE"], "");
    EXPECT_EQ(f["QD_KIND"], "");
    EXPECT_EQ(f["PRIORITY"], "7");
    EXPECT_EQ(f.count("QD_FRAMES"), 0u);
}

TEST(SystemLog, WithoutAJournalDevLogGetsAnRfc5424Line) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    DatagramReceiver devLog(qdtest::kDevLog);
    ASSERT_TRUE(devLog.ok());
    SystemLogOpen();
    SystemLogSend(Record("items > 10", 3));
    const std::vector<std::string> got = devLog.Receive(1);
    ASSERT_EQ(got.size(), 1u);
    const std::string& line = got[0];
    EXPECT_EQ(line.rfind("<11>1 ", 0), 0u) << line;
    const std::string after = std::string(" ") + kHost + " backend_test " +
                              std::to_string(getpid()) + " ASSERT [qd@32473 kind=\"ASSERT\" " +
                              "counter=\"3\" file=\"system_log_test.cpp\" line=\"42\" " +
                              "log=\"/tmp/QDDIAGNOSTIC.TXT\"] items > 10";
    ASSERT_GT(line.size(), after.size());
    EXPECT_EQ(line.substr(line.size() - after.size()), after) << line;
    // A journal that appears is taken from the next initialisation on.
    DatagramReceiver journal(qdtest::kJournalSocket);
    SystemLogOpen();
    SystemLogSend(Record("to the journal", 4));
    EXPECT_EQ(journal.Receive(1).size(), 1u);
    EXPECT_TRUE(devLog.Receive(1, 200).empty());
}

TEST(SystemLog, WithNeitherNothingIsSentAndNothingSaid) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    StderrToFile err;
    SystemLogOpen();
    for (int i = 0; i < 100; ++i) SystemLogSend(Record("nowhere", i));
    EXPECT_EQ(err.Said(), "");
    EXPECT_TRUE(OwnSockets().empty()) << "a socket made for no system log";
}

TEST(SystemLog, AFullQueueLosesRecordsWithoutWaitingCountsThemAndSaysSoOnce) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    DatagramReceiver journal(qdtest::kJournalSocket);
    ASSERT_TRUE(journal.ok());
    SystemLogOpen();
    constexpr int kSent = 2000;  // far more than the queue and the send buffer hold
    std::string said;
    {
        StderrToFile err;
        for (int i = 1; i <= kSent; ++i) SystemLogSend(Record("burst", i));
        said = err.Said();
    }
    std::vector<std::string> got = journal.Receive(kSent, 500);
    ASSERT_LT(got.size(), static_cast<std::size_t>(kSent)) << "the queue took them all";
    EXPECT_EQ(Count(said, "QDDebugApi: the system log"), 1u) << said;
    EXPECT_NE(said.find("(/run/systemd/journal/socket) did not take a record (its queue is full)"),
              std::string::npos)
        << said;
    // Those taken are in order; the next one taken counts the others.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(Fields(got[i])["QD_COUNTER"], std::to_string(i + 1));
    SystemLogSend(Record("after", kSent + 1));
    const std::vector<std::string> next = journal.Receive(1);
    ASSERT_EQ(next.size(), 1u);
    auto f = Fields(next[0]);
    EXPECT_EQ(f["QD_COUNTER"], std::to_string(kSent + 1));
    EXPECT_EQ(f["QD_DROPPED"], std::to_string(kSent - got.size()));
}

TEST(SystemLog, ASendTheKernelRefusesIsALoss) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    DatagramReceiver journal(qdtest::kJournalSocket);
    SystemLogOpen();
    posix::ArmSystemCallFault({posix::SysCall::kSendmsg, 2, ENOBUFS, 2});
    StderrToFile err;
    for (int i = 1; i <= 4; ++i) SystemLogSend(Record("record", i));
    posix::RestoreSystemCalls();
    const std::string said = err.Said();
    EXPECT_NE(said.find("did not take a record (no memory for the record)"), std::string::npos)
        << said;
    const std::vector<std::string> got = journal.Receive(4, 500);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Fields(got[0])["QD_COUNTER"], "1");
    auto f = Fields(got[1]);
    EXPECT_EQ(f["QD_COUNTER"], "4");
    EXPECT_EQ(f["QD_DROPPED"], "2");
}

TEST(SystemLog, AJournalGoneLosesRecordsAndOneStartedAgainTakesTheNext) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    auto receiver = std::make_unique<DatagramReceiver>(qdtest::kJournalSocket);
    SystemLogOpen();
    SystemLogSend(Record("first", 1));
    ASSERT_EQ(receiver->Receive(1).size(), 1u);
    // Gone, with its socket's name left behind, as a killed journal leaves it.
    const int bound = socket(AF_UNIX, SOCK_DGRAM, 0);
    receiver.reset();
    sockaddr_un address = {AF_UNIX, "/run/systemd/journal/socket"};
    ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(bound);
    StderrToFile err;
    for (int i = 2; i <= 4; ++i) SystemLogSend(Record("while gone", i));
    const std::string said = err.Said();
    EXPECT_NE(said.find("(nothing reads its socket)"), std::string::npos) << said;
    receiver = std::make_unique<DatagramReceiver>(qdtest::kJournalSocket);
    SystemLogSend(Record("back", 5));
    const std::vector<std::string> got = receiver->Receive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Fields(got[0])["QD_DROPPED"], "3");
}

// A client that closes descriptors it does not own and opens its own in their place: neither a
// file nor a socket of its own at the library's number gets a record, and the record still goes.
TEST(SystemLog, TheSocketsNumberTakenByTheClientIsLeftToIt) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    DatagramReceiver journal(qdtest::kJournalSocket);
    SystemLogOpen();
    SystemLogSend(Record("first", 1));
    ASSERT_EQ(journal.Receive(1).size(), 1u);
    const std::vector<int> ours = OwnSockets();
    ASSERT_EQ(ours.size(), 1u);
    // A file of the client's at the number.
    const std::string file = qdtest::ExeDir() + "client.dat";
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(dup2(fd, ours[0]), ours[0]);
    close(fd);
    SystemLogSend(Record("second", 2));
    EXPECT_EQ(Fields(journal.Receive(1).at(0))["QD_COUNTER"], "2");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "a record went into the client's file";
    // Now a socket of the client's at the library's new number.
    const std::vector<int> now = OwnSockets();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    int target = -1;
    for (int n : now)
        if (n != ours[0]) target = n;
    ASSERT_GE(target, 0);
    ASSERT_EQ(dup2(pair[0], target), target);
    SystemLogSend(Record("third", 3));
    EXPECT_EQ(Fields(journal.Receive(1).at(0))["QD_COUNTER"], "3");
    char byte;
    EXPECT_LT(recv(pair[1], &byte, 1, MSG_DONTWAIT), 0) << "a record went to the client's peer";
}

// Threads sending at once while initialisations look for the system log again: every record
// arrives, each thread's in its order.
TEST(SystemLog, ThreadsSendAtOnceWhileTheSystemLogIsLookedForAgain) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    DatagramReceiver journal(qdtest::kJournalSocket);
    SystemLogOpen();
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::string> got;
    std::thread drain([&] { got = journal.Receive(kThreads * kEach, 5000); });
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done) SystemLogOpen();
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([t] {
            const std::string text = "thread " + std::to_string(t);
            for (int n = 1; n <= kEach; ++n) {
                SystemLogSend(Record(text.c_str(), n));
                if (n % 20 == 0) std::this_thread::yield();
            }
        });
    for (std::thread& s : senders) s.join();
    drain.join();
    done = true;
    opener.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kEach));
    std::map<std::string, int> last;
    for (const std::string& d : got) {
        auto f = Fields(d);
        EXPECT_EQ(f.count("QD_DROPPED"), 0u);
        EXPECT_EQ(std::stoi(f["QD_COUNTER"]), ++last[f["MESSAGE"]]) << f["MESSAGE"];
    }
}

// What a real journal keeps of the datagram: every field, the binary ones byte for byte.
TEST(SystemLog, ARealJournalKeepsEveryFieldOfTheDatagram) {
    QD_IN_PRIVATE_SYSTEM_LOG(kHost);
    qdtest::PrivateJournal journal;
    ASSERT_TRUE(journal.started()) << journal.why();
    SystemLogOpen();
    const std::string text =
        std::string("esc \x1b[2J, bell \a, nul-free, latin-1 \xe4, ") + "cut \xe2\x82, and\nlines";
    SystemLogRecord r = Record("", 9);
    r.text = text.c_str();
    r.textLength = text.size();
    r.path = "dir \xff/file.cpp";
    SystemLogSend(r);
    const auto records = journal.WaitForRecords("QD_KIND", 1);
    ASSERT_EQ(records.size(), 1u) << journal.Said();
    const qd::JournalEntry& e = records[0];
    EXPECT_EQ(qdtest::FieldOf(e, "MESSAGE"), text);
    EXPECT_EQ(qdtest::FieldOf(e, "CODE_FILE"), "dir \xff/file.cpp");
    EXPECT_EQ(qdtest::FieldOf(e, "PRIORITY"), "3");
    EXPECT_EQ(qdtest::FieldOf(e, "QD_COUNTER"), "9");
    EXPECT_EQ(qdtest::FieldOf(e, "SYSLOG_IDENTIFIER"), "backend_test");
    EXPECT_EQ(qdtest::FieldOf(e, "_HOSTNAME"), kHost);
    EXPECT_EQ(qdtest::FieldOf(e, "_TRANSPORT"), "journal");
    EXPECT_EQ(qdtest::FieldOf(e, "_PID"), std::to_string(getpid()));
}

}  // namespace
}  // namespace platform
}  // namespace qd
