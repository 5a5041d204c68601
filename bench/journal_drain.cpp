// The bench's own journal socket and its drain (journal_drain.h).
#include "journal_drain.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace qdbench {

namespace {

const char kSocket[] = "/run/systemd/journal/socket";

std::mutex g_mutex;
std::string g_text;
std::atomic<long> g_records{0}, g_broken{0};
long g_first = 0, g_lastCounter = 0;

bool WriteText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Root in namespaces of its own: as root already, or through a user namespace of its own.
bool Unshare(std::string* why) {
    if (geteuid() == 0 && unshare(CLONE_NEWNS | CLONE_NEWNET) == 0) return true;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        *why =
            std::string("no namespaces of its own for a journal socket: ") + std::strerror(errno);
        return false;
    }
    WriteText("/proc/self/setgroups", "deny");
    WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    return true;
}

bool Mounts(std::string* why) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 || mkdir("/run/systemd", 0755) != 0 ||
        mkdir("/run/systemd/journal", 0755) != 0) {
        *why = std::string("no /run of its own: ") + std::strerror(errno);
        return false;
    }
    // A queue deeper than a machine's (systemd sets 512 at boot), so that what is timed is the
    // sender's work, not how far the drain fell behind it for a moment; the kernel's default
    // (10) where the namespace refuses it.
    WriteText("/proc/sys/net/unix/max_dgram_qlen", "65536");
    return true;
}

// A record's field in the text form, which both senders use for MESSAGE and QD_COUNTER; found
// without copying, so that the drain keeps up with the senders.
std::string_view FieldOf(std::string_view record, std::string_view name) {
    for (std::size_t at = 0; at < record.size();) {
        const std::size_t end = std::min(record.find('\n', at), record.size());
        const std::string_view line = record.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name &&
            line[name.size()] == '=')
            return line.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

long Number(std::string_view text) {
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void Check(const char* data, std::size_t size) {
    const std::string_view record(data, size);
    std::lock_guard<std::mutex> lock(g_mutex);
    const long counter = Number(FieldOf(record, "QD_COUNTER"));
    if (counter < g_first) return;
    if (FieldOf(record, "MESSAGE") != g_text ||
        counter != (g_lastCounter != 0 ? g_lastCounter + 1 : g_first))
        g_broken.fetch_add(1);
    g_lastCounter = counter;
    g_records.fetch_add(1);
}

// Many datagrams a call, so that the drain keeps ahead of a sender that never waits.
void Drain(int fd) {
    constexpr unsigned kBatch = 64;
    constexpr std::size_t kSize = 16 * 1024;
    std::vector<char> buf(kBatch * kSize);
    std::vector<iovec> iov(kBatch);
    std::vector<mmsghdr> messages(kBatch);
    for (unsigned i = 0; i < kBatch; ++i) {
        iov[i] = iovec{buf.data() + i * kSize, kSize};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
        const int n = recvmmsg(fd, messages.data(), kBatch, MSG_WAITFORONE, nullptr);
        for (int i = 0; i < n; ++i)
            Check(buf.data() + static_cast<std::size_t>(i) * kSize, messages[i].msg_len);
    }
}

bool Start(std::string* why) {
    if (!Unshare(why) || !Mounts(why)) return false;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {AF_UNIX, {}};
    std::memcpy(address.sun_path, kSocket, sizeof kSocket);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *why = std::string("no journal socket: ") + std::strerror(errno);
        return false;
    }
    const int size = 8 << 20;  // as the journal asks for its own
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    std::thread(Drain, fd).detach();
    return true;
}

}  // namespace

bool StartJournalDrain(std::string* why) {
    static std::string failed;
    static const bool started = Start(&failed);
    if (!started) *why = failed;
    return started;
}

void ResetDrain(const std::string& text, long first) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text = text;
    g_first = first;
    g_lastCounter = 0;
    g_records = 0;
    g_broken = 0;
}

DrainCount WaitForDrain(long count) {
    long last = -1;
    for (int quiet = 0; quiet < 100 && g_records.load() < count;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long now = g_records.load();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return DrainCount{g_records.load(), g_broken.load()};
}

}  // namespace qdbench
