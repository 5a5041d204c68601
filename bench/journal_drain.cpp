// The bench's own journal socket and its drain (journal_drain.h).
#include "journal_drain.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qdbench {

namespace {

const char kSocket[] = "/run/systemd/journal/socket";

std::mutex g_mutex;
std::string g_text;
std::atomic<long> g_records{0}, g_broken{0};
long g_lastCounter = 0;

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
    // As systemd sets it at boot; the kernel's default (10) where the namespace refuses it.
    WriteText("/proc/sys/net/unix/max_dgram_qlen", "512");
    return true;
}

// A record's MESSAGE and QD_COUNTER, in the text form both senders use for them.
std::string FieldOf(const char* data, std::size_t size, const char* name) {
    const std::string key = std::string("\n") + name + "=";
    const std::string text(data, size);
    const std::size_t at = ("\n" + text).find(key);
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size() - 1;
    const std::size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void Check(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const long counter = std::atol(FieldOf(data, size, "QD_COUNTER").c_str());
    if (FieldOf(data, size, "MESSAGE") != g_text ||
        (g_lastCounter != 0 && counter != g_lastCounter + 1))
        g_broken.fetch_add(1);
    g_lastCounter = counter;
    g_records.fetch_add(1);
}

void Drain(int fd) {
    std::vector<char> buf(256 * 1024);
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) Check(buf.data(), static_cast<std::size_t>(n));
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

void ResetDrain(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text = text;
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
