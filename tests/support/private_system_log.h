// Test support, POSIX only: a machine of the case's own for the system log, with a real
// systemd-journald in it, or a socket that receives what a syslog daemon at /dev/log would.
//
// EnterPrivateSystemLog makes the calling process (a child that runs one case, from
// QD_IN_CHILD, or a forked one) and everything it starts afterwards a machine apart: a mount
// namespace of its own with a fresh /run (the journal's sockets, its runtime journal
// /run/log/journal), /var/log/journal and /dev (the host's devices reached through links, and
// no /dev/log unless the case makes one); a network namespace, whose datagram queue is the 512
// that systemd gives a machine at boot (the sysctl net.unix.max_dgram_qlen); and a host name of
// its own. Nothing of it is seen outside, and it all goes with the last process in it.
//
// PrivateJournal then runs /lib/systemd/systemd-journald in it, outside any service manager:
// it makes its sockets itself, logs about itself to its standard error (SYSTEMD_LOG_TARGET=
// console), and takes a configuration that keeps everything in /run/log/journal, reads no
// kernel messages, forwards nothing and limits no rate. journalctl -D reads its files back.
//
//   QD_IN_CHILD();
//   ASSERT_TRUE(qdtest::EnterPrivateSystemLog("build-07", &why)) << why;
//   qdtest::PrivateJournal journal;
//   ASSERT_TRUE(journal.started()) << journal.why();
//   ... the program logs ...
//   auto records = journal.WaitForRecords("QD_KIND", 3);
#ifndef QD_TESTS_SUPPORT_PRIVATE_SYSTEM_LOG_H
#define QD_TESTS_SUPPORT_PRIVATE_SYSTEM_LOG_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "formats/journal_json.h"

namespace qdtest {

// "" when this machine can give a case a system log of its own, else why not: the tests run
// as root, the journal's programs are installed, and the kernel allows the namespaces.
std::string PrivateSystemLogMissing();

// Makes the calling process a machine apart, as above; false with the reason. Call it while the
// process has one thread.
bool EnterPrivateSystemLog(const std::string& hostName, std::string* why);

// The paths the library looks at.
extern const char kJournalSocket[];  // /run/systemd/journal/socket
extern const char kDevLog[];         // /dev/log

class PrivateJournal {
public:
    // Starts the journal and waits until its socket is there.
    PrivateJournal();
    ~PrivateJournal();
    PrivateJournal(const PrivateJournal&) = delete;
    PrivateJournal& operator=(const PrivateJournal&) = delete;

    bool started() const { return journald_ != nullptr; }
    const std::string& why() const { return why_; }
    pid_t pid() const;

    void Stop();      // SIGSTOP: alive, reading nothing
    void Continue();  // SIGCONT
    void Kill();      // SIGKILL, and waited for: its socket stays, with nobody reading it
    bool Start();     // again, after Kill; false with why()

    // Every record that holds the field, read back with journalctl -o json --all, in the
    // journal's order.
    std::vector<qd::JournalEntry> Records(const std::string& field);
    // Waits, 30 s at most, until at least count records hold the field; returns them all.
    std::vector<qd::JournalEntry> WaitForRecords(const std::string& field, std::size_t count);
    // journalctl -o json --all's output as it is: the export of this machine's records.
    std::string Export();
    // What the journal said about itself.
    std::string Said() const;

private:
    std::unique_ptr<Child> journald_;
    std::string why_;
    int starts_ = 0;
};

// A datagram socket bound at a path (kDevLog, say), as a syslog daemon's; mode 0666 so that
// any user may send to it.
class DatagramReceiver {
public:
    explicit DatagramReceiver(const std::string& path);
    ~DatagramReceiver();
    DatagramReceiver(const DatagramReceiver&) = delete;
    DatagramReceiver& operator=(const DatagramReceiver&) = delete;

    bool ok() const { return fd_ >= 0; }
    // The datagrams that come within ms of each other, until count of them came or none comes
    // for ms.
    std::vector<std::string> Receive(std::size_t count, int ms = 10000);

private:
    int fd_ = -1;
    std::string path_;
};

// A field of a record, "" when it has none.
std::string FieldOf(const qd::JournalEntry& entry, const std::string& name);

}  // namespace qdtest

// Runs the rest of the case in a child in a fresh folder (QD_IN_CHILD) that is a machine apart
// named host; the case is skipped where the machine cannot give it one. Use as the first
// statement of a TEST.
#define QD_IN_PRIVATE_SYSTEM_LOG(host)                                           \
    do {                                                                         \
        if (!::qdtest::InChild()) {                                              \
            const std::string missing = ::qdtest::PrivateSystemLogMissing();     \
            if (!missing.empty()) GTEST_SKIP() << missing;                       \
        }                                                                        \
        QD_IN_CHILD();                                                           \
        std::string entered;                                                     \
        ASSERT_TRUE(::qdtest::EnterPrivateSystemLog(host, &entered)) << entered; \
    } while (0)

#endif
