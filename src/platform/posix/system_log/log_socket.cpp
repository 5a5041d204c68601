// The system log's socket (log_socket.h): made once, checked before each send, never waited on.
#include "platform/posix/system_log/log_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/posix/files/own_descriptor.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// Room for a burst of records while the journal is busy: far more than the default, within
// what the kernel allows (it cuts a larger request to its maximum).
constexpr int kSendBufferBytes = 1 << 20;
constexpr int kCloseWaitMs = 1000;

std::atomic<int> g_fd{-1};
// The socket's identity, which its number must still show before each send.
std::atomic<std::uint64_t> g_device{0}, g_inode{0};
std::atomic<int> g_senders{0};
std::atomic<bool> g_closed{false};
// The system log's socket the records go to, for a connect again.
std::atomic<const sockaddr_un*> g_address{nullptr};

bool Identify(int fd, std::uint64_t* device, std::uint64_t* inode) {
    struct statx st;
    if (Sys().statx(fd, "", AT_EMPTY_PATH, STATX_INO, &st) != 0) return false;
    *device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    *inode = st.stx_ino;
    return true;
}

int MakeSocket() {
    const SystemCalls& sys = Sys();
    const int made = sys.socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (made < 0) return -1;
    const int size = kSendBufferBytes;
    sys.setsockopt(made, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);  // the default will do
    const int fd = MoveOutOfTheWay(made);
    std::uint64_t device = 0, inode = 0;
    if (!Identify(fd, &device, &inode)) {
        CloseKeepingError(fd);
        return -1;
    }
    g_device.store(device, std::memory_order_relaxed);
    g_inode.store(inode, std::memory_order_relaxed);
    return fd;
}

// The socket of the process, made by the first thread that needs it; a thread that made one in
// vain closes its own.
int Socket() {
    int fd = g_fd.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    const int made = MakeSocket();
    if (made < 0) return -1;
    if (g_fd.compare_exchange_strong(fd, made, std::memory_order_acq_rel)) return made;
    Sys().close(made);
    return fd;
}

bool IsOurSocket(int fd) {
    std::uint64_t device = 0, inode = 0;
    return Identify(fd, &device, &inode) && device == g_device.load(std::memory_order_relaxed) &&
           inode == g_inode.load(std::memory_order_relaxed);
}

// Whether the number is still our socket; where it is not, it is forgotten, and left as it is.
bool StillOurs(int fd) {
    if (IsOurSocket(fd)) return true;
    g_fd.compare_exchange_strong(fd, -1, std::memory_order_acq_rel);
    return false;
}

// Counts the sends in progress, so that the unload closes the socket under none of them.
class SenderScope {
public:
    SenderScope() { g_senders.fetch_add(1, std::memory_order_acq_rel); }
    ~SenderScope() { g_senders.fetch_sub(1, std::memory_order_acq_rel); }
    SenderScope(const SenderScope&) = delete;
    SenderScope& operator=(const SenderScope&) = delete;
};

bool Connect(int fd, const sockaddr_un* address) {
    return address != nullptr &&
           RetryOnSignal(Sys().connect, fd, reinterpret_cast<const sockaddr*>(address),
                         static_cast<socklen_t>(sizeof *address)) == 0;
}

// The socket is not connected to anybody who reads it: never connected, a fresh socket, or a
// peer that went (a journal killed or started again, whose new socket a connect reaches).
bool NotConnectedToAReader(int error) {
    return error == ENOTCONN || error == EDESTADDRREQ || error == ECONNREFUSED ||
           error == ECONNRESET;
}

bool Send(int fd, const msghdr& message) {
    return RetryOnSignal(Sys().sendmsg, fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}

}  // namespace

void ConnectLogSocket(const sockaddr_un* address) {
    g_address.store(address, std::memory_order_release);
    if (g_closed.load(std::memory_order_acquire)) return;
    const int fd = Socket();
    if (fd >= 0) Connect(fd, address);  // a reader that is not there yet: the first send tries
}

bool SendToLogSocket(const BytePiece* pieces, std::size_t count) {
    SenderScope scope;
    if (g_closed.load(std::memory_order_acquire) || count > kMaxDatagramPieces) {
        errno = EBADF;
        return false;
    }
    struct iovec iov[kMaxDatagramPieces];
    for (std::size_t i = 0; i < count; ++i)
        iov[i] = iovec{const_cast<void*>(pieces[i].data), pieces[i].size};
    struct msghdr message = {};
    message.msg_iov = iov;
    message.msg_iovlen = count;
    // A second try only after the number turned out not to be ours: with a fresh socket.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = Socket();
        if (fd < 0) return false;
        if (!StillOurs(fd)) continue;
        if (Send(fd, message)) return true;
        if (!NotConnectedToAReader(errno)) return false;
        const int error = errno;
        if (!Connect(fd, g_address.load(std::memory_order_acquire))) {
            errno = error == ENOTCONN || error == EDESTADDRREQ ? errno : error;
            return false;
        }
        return Send(fd, message);
    }
    errno = EBADF;
    return false;
}

void CloseLogSocket() {
    g_closed.store(true, std::memory_order_release);
    for (int waited = 0; g_senders.load(std::memory_order_acquire) != 0; ++waited) {
        if (waited >= kCloseWaitMs) return;
        const struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    const int fd = g_fd.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0 && IsOurSocket(fd)) Sys().close(fd);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
