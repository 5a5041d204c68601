// The system log's socket (log_socket.h): made and connected before other threads can see it,
// checked before each send, never waited on by a send.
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
constexpr int kRetireWaitMs = 1000;

// The socket in one word, its descriptor and its inode (sockets' inodes are 32-bit numbers of
// one file system), so that a send reads both at once; 0: none.
constexpr int kDescriptorBits = 20;
struct Held {
    int fd;
    std::uint64_t inode;
};
std::uint64_t Pack(int fd, std::uint64_t inode) {
    return (inode << kDescriptorBits) | static_cast<std::uint64_t>(fd);
}
Held Unpack(std::uint64_t word) {
    return Held{static_cast<int>(word & ((1u << kDescriptorBits) - 1)), word >> kDescriptorBits};
}

std::atomic<std::uint64_t> g_socket{0};
// The system log's socket the records go to.
std::atomic<const sockaddr_un*> g_address{nullptr};
// A send found nobody reading at the connected end and sent by the name instead: the next
// initialisation connects a fresh socket.
std::atomic<bool> g_stale{false};
std::atomic<int> g_senders{0};
std::atomic<bool> g_closed{false};

// The socket's inode, when the number is a socket.
bool Identify(int fd, std::uint64_t* inode) {
    struct statx st;
    if (Sys().statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &st) != 0 ||
        !S_ISSOCK(st.stx_mode))
        return false;
    *inode = st.stx_ino;
    return true;
}

bool IsOurs(const Held& h) {
    std::uint64_t inode = 0;
    return Identify(h.fd, &inode) && inode == h.inode;
}

// A fresh socket, connected to address where somebody reads it (else sends go by the name);
// 0 without one. Nobody else sees it yet, so the connect races no send.
std::uint64_t MakeSocket(const sockaddr_un* address) {
    const SystemCalls& sys = Sys();
    const int made = sys.socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (made < 0) return 0;
    const int size = kSendBufferBytes;
    sys.setsockopt(made, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);  // the default will do
    const int fd = MoveOutOfTheWay(made);
    std::uint64_t inode = 0;
    if (fd >= (1 << kDescriptorBits) || !Identify(fd, &inode)) {
        CloseKeepingError(fd);
        return 0;
    }
    if (address != nullptr)
        RetryOnSignal(sys.connect, fd, reinterpret_cast<const sockaddr*>(address),
                      static_cast<socklen_t>(sizeof *address));
    return Pack(fd, inode);
}

// The socket for a send: the held one while its number still shows it; else (none yet, or a
// number a client has taken, which is forgotten, never closed) a fresh one, put in its place
// unless another thread was quicker.
bool SocketForSend(Held* h) {
    std::uint64_t word = g_socket.load(std::memory_order_acquire);
    if (word != 0) {
        *h = Unpack(word);
        if (IsOurs(*h)) return true;
        g_socket.compare_exchange_strong(word, 0, std::memory_order_acq_rel);
    }
    const std::uint64_t made = MakeSocket(g_address.load(std::memory_order_acquire));
    if (made == 0) return false;
    std::uint64_t none = 0;
    if (g_socket.compare_exchange_strong(none, made, std::memory_order_acq_rel)) {
        *h = Unpack(made);
        return true;
    }
    Sys().close(Unpack(made).fd);
    *h = Unpack(none);
    return true;
}

// Waits for the sends in progress, a second at most, and closes the socket where its number
// still shows it; a socket still in use is left open.
void Retire(std::uint64_t word) {
    for (int waited = 0; g_senders.load(std::memory_order_acquire) != 0; ++waited) {
        if (waited >= kRetireWaitMs) return;
        const struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    const Held h = Unpack(word);
    if (IsOurs(h)) Sys().close(h.fd);
}

// Counts the sends in progress, so that no socket is closed under one of them.
class SenderScope {
public:
    SenderScope() { g_senders.fetch_add(1, std::memory_order_acq_rel); }
    ~SenderScope() { g_senders.fetch_sub(1, std::memory_order_acq_rel); }
    SenderScope(const SenderScope&) = delete;
    SenderScope& operator=(const SenderScope&) = delete;
};

// The connected end has nobody reading it: never connected (nobody read the socket when it
// was), or a peer that went (a journal killed, or started again with a new socket).
bool NotConnectedToAReader(int error) {
    return error == ENOTCONN || error == EDESTADDRREQ || error == ECONNREFUSED ||
           error == ECONNRESET;
}

bool Send(int fd, const msghdr& message) {
    return RetryOnSignal(Sys().sendmsg, fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}

}  // namespace

void ConnectLogSocket(const sockaddr_un* address) {
    if (g_closed.load(std::memory_order_acquire)) return;
    const sockaddr_un* before = g_address.exchange(address, std::memory_order_acq_rel);
    const bool stale = g_stale.exchange(false, std::memory_order_acq_rel);
    if (before == address && !stale && g_socket.load(std::memory_order_acquire) != 0) return;
    const std::uint64_t old = g_socket.exchange(MakeSocket(address), std::memory_order_acq_rel);
    if (old != 0) Retire(old);
}

bool SendToLogSocket(const BytePiece* pieces, std::size_t count) {
    SenderScope scope;
    Held h{};
    if (g_closed.load(std::memory_order_acquire) || count > kMaxDatagramPieces) {
        errno = EBADF;
        return false;
    }
    if (!SocketForSend(&h)) return false;
    struct iovec iov[kMaxDatagramPieces];
    for (std::size_t i = 0; i < count; ++i)
        iov[i] = iovec{const_cast<void*>(pieces[i].data), pieces[i].size};
    struct msghdr message = {};
    message.msg_iov = iov;
    message.msg_iovlen = count;
    if (Send(h.fd, message)) return true;
    if (!NotConnectedToAReader(errno)) return false;
    // By the name, which a journal started again has taken.
    const sockaddr_un* address = g_address.load(std::memory_order_acquire);
    if (address == nullptr) return false;
    message.msg_name = const_cast<sockaddr_un*>(address);
    message.msg_namelen = sizeof *address;
    if (!Send(h.fd, message)) return false;
    g_stale.store(true, std::memory_order_release);
    return true;
}

void CloseLogSocket() {
    g_closed.store(true, std::memory_order_release);
    const std::uint64_t word = g_socket.exchange(0, std::memory_order_acq_rel);
    if (word != 0) Retire(word);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
