// A machine of the case's own for the system log (private_system_log.h): the namespaces, the
// private /run, /var/log/journal and /dev, the journal started and read back, a syslog socket.
#include "private_system_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "files.h"

namespace qdtest {

const char kJournalSocket[] = "/run/systemd/journal/socket";
const char kDevLog[] = "/dev/log";

namespace {

const char kJournald[] = "/lib/systemd/systemd-journald";
const char kJournalctl[] = "/usr/bin/journalctl";
const char kRuntimeJournal[] = "/run/log/journal";
const char kHostDev[] = "/run/qd-host-dev";
// What systemd sets at boot, where the kernel's default is 10.
const char kMachineQueueLength[] = "512";

const char kJournaldConf[] =
    "[Journal]\n"
    "Storage=volatile\n"
    "ReadKMsg=no\n"
    "Audit=no\n"
    "ForwardToSyslog=no\n"
    "ForwardToKMsg=no\n"
    "ForwardToConsole=no\n"
    "ForwardToWall=no\n"
    "RateLimitIntervalSec=0\n";

bool Fail(std::string* why, const std::string& what) {
    *why = what + ": " + std::strerror(errno);
    return false;
}

bool Tmpfs(const char* at, std::string* why) {
    if (mount("tmpfs", at, "tmpfs", MS_NOSUID, "mode=0755") != 0)
        return Fail(why, std::string("mount tmpfs on ") + at);
    return true;
}

bool MakeDirs(const std::vector<std::string>& dirs, std::string* why) {
    for (const std::string& d : dirs)
        if (!CreateDir(d) && !FileExists(d)) return Fail(why, "mkdir " + d);
    return true;
}

// The host's devices stay reachable through links from a /dev of the case's own, where a
// /dev/log can be made without touching the host's.
bool PrivateDev(std::string* why) {
    if (!MakeDirs({kHostDev}, why)) return false;
    if (mount("/dev", kHostDev, nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return Fail(why, "bind /dev");
    if (!Tmpfs("/dev", why)) return false;
    DIR* dir = opendir(kHostDev);
    if (dir == nullptr) return Fail(why, "opendir /dev");
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "log") continue;
        const std::string from = std::string(kHostDev) + "/" + name, to = "/dev/" + name;
        char target[4096];
        const ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
        const std::string link = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : from;
        if (symlink(link.c_str(), to.c_str()) != 0) {
            closedir(dir);
            return Fail(why, "link " + to);
        }
    }
    closedir(dir);
    return true;
}

bool Machine(const std::string& hostName, std::string* why) {
    if (!WriteFile("/proc/sys/net/unix/max_dgram_qlen", kMachineQueueLength))
        return Fail(why, "net.unix.max_dgram_qlen");
    if (sethostname(hostName.data(), hostName.size()) != 0) return Fail(why, "sethostname");
    return true;
}

std::string Path(const char* dir, const std::string& name) { return std::string(dir) + "/" + name; }

bool IsSocketWithInode(ino_t notThis) {
    struct stat st;
    return stat(kJournalSocket, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino != notThis;
}

ino_t SocketInode() {
    struct stat st;
    return stat(kJournalSocket, &st) == 0 ? st.st_ino : 0;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string PrivateSystemLogMissing() {
    if (geteuid() != 0) return "needs root, for namespaces of its own";
    if (access(kJournald, X_OK) != 0) return std::string(kJournald) + " is not installed";
    if (access(kJournalctl, X_OK) != 0) return std::string(kJournalctl) + " is not installed";
    // The namespaces, tried in a child that goes at once.
    const pid_t pid = fork();
    if (pid == 0) _exit(unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS) == 0 ? 0 : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "the kernel refuses mount, network and host name namespaces here";
    return "";
}

bool EnterPrivateSystemLog(const std::string& hostName, std::string* why) {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS) != 0) return Fail(why, "unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Fail(why, "make / private");
    if (!Tmpfs("/run", why)) return false;
    if (FileExists("/var/log/journal") && !Tmpfs("/var/log/journal", why)) return false;
    if (!MakeDirs({"/run/systemd", "/run/systemd/journal", "/run/systemd/journald.conf.d",
                   "/run/log", kRuntimeJournal},
                  why))
        return false;
    if (!WriteFile("/run/systemd/journald.conf.d/qd-test.conf", kJournaldConf))
        return Fail(why, "journald.conf.d");
    return PrivateDev(why) && Machine(hostName, why);
}

// ---- The journal -----------------------------------------------------------------------------

PrivateJournal::PrivateJournal() { Start(); }

PrivateJournal::~PrivateJournal() {
    if (!journald_) return;
    Continue();
    kill(static_cast<pid_t>(journald_->pid()), SIGTERM);
    if (journald_->Wait(5000) == Child::kStillRunning) journald_->Kill();
}

pid_t PrivateJournal::pid() const { return journald_ ? static_cast<pid_t>(journald_->pid()) : -1; }

bool PrivateJournal::Start() {
    if (journald_) return true;
    const ino_t before = SocketInode();
    ChildOptions options;
    options.env = {"SYSTEMD_LOG_TARGET=console", "SYSTEMD_LOG_LEVEL=info"};
    options.stderrPath = Path("/run", "qd-journald." + std::to_string(++starts_) + ".err");
    journald_.reset(new Child(kJournald, {}, options));
    // A journal started again makes its socket anew, where the killed one left its own.
    for (int waited = 0; waited < 10000; waited += 20) {
        if (IsSocketWithInode(before)) return true;
        if (journald_->Ended()) break;
        SleepMs(20);
    }
    why_ = "systemd-journald made no socket: " + Said();
    journald_.reset();
    return false;
}

void PrivateJournal::Stop() {
    if (journald_) kill(pid(), SIGSTOP);
}

void PrivateJournal::Continue() {
    if (journald_) kill(pid(), SIGCONT);
}

void PrivateJournal::Kill() {
    if (!journald_) return;
    journald_->Kill();
    journald_->Wait();
    journald_.reset();
}

std::string PrivateJournal::Export() {
    const std::string out = "/run/qd-journalctl.out";
    ChildOptions options;
    options.stdoutPath = out;
    options.stderrPath = "/run/qd-journalctl.err";
    Child journalctl(kJournalctl, {"-D", kRuntimeJournal, "-o", "json", "--all", "--no-pager"},
                     options);
    journalctl.Wait(30000);
    return ReadFile(out);
}

std::vector<qd::JournalEntry> PrivateJournal::Records(const std::string& field) {
    std::vector<qd::JournalEntry> records;
    const std::string text = Export();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        qd::JournalEntry e;
        if (qd::ParseJournalJsonLine(std::string_view(text).substr(start, end - start), &e) &&
            e.Find(field) != nullptr)
            records.push_back(std::move(e));
        start = end + 1;
    }
    return records;
}

std::vector<qd::JournalEntry> PrivateJournal::WaitForRecords(const std::string& field,
                                                             std::size_t count) {
    std::vector<qd::JournalEntry> records;
    for (int waited = 0; waited < 30000; waited += 100) {
        records = Records(field);
        if (records.size() >= count) break;
        SleepMs(100);
    }
    return records;
}

std::string PrivateJournal::Said() const {
    std::string said;
    for (int i = 1; i <= starts_; ++i)
        said += ReadFile(Path("/run", "qd-journald." + std::to_string(i) + ".err"));
    return said;
}

// ---- A syslog daemon's socket ----------------------------------------------------------------

DatagramReceiver::DatagramReceiver(const std::string& path) : path_(path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    if (fd_ >= 0 && (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                     chmod(path.c_str(), 0666) != 0)) {
        close(fd_);
        fd_ = -1;
    }
}

DatagramReceiver::~DatagramReceiver() {
    if (fd_ < 0) return;
    close(fd_);
    unlink(path_.c_str());
}

std::vector<std::string> DatagramReceiver::Receive(std::size_t count, int ms) {
    std::vector<std::string> got;
    std::vector<char> buf(256 * 1024);
    while (got.size() < count) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) break;
        const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0) break;
        got.emplace_back(buf.data(), static_cast<std::size_t>(n));
    }
    return got;
}

std::string FieldOf(const qd::JournalEntry& entry, const std::string& name) {
    const std::string* value = entry.Find(name);
    return value != nullptr ? *value : std::string();
}

}  // namespace qdtest
