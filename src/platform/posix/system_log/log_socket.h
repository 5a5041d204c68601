// The process's one datagram socket for the system log, a private helper of system_log.cpp.
//
// It is made once, non-blocking and close-on-exec, at a number out of the client's way
// (files/own_descriptor.h), and connected to the system log's socket, so that a send looks no
// path up (that costs more than the send itself). A journal killed leaves the connection with
// nobody to read it, a journal started again has a new socket at the same path: a send that
// finds nobody connects again, once, and so the next record reaches the journal that is there.
// A forked child shares the socket as datagram sockets may be shared. Before each send one statx of
// the descriptor tells whether the number is still this socket: a client may close descriptors it
// does not own and its own files or sockets may then take the number, which is then forgotten,
// never closed nor written (a record in a client's stream would break it), and a fresh socket is
// made for the send.
#ifndef QD_PLATFORM_POSIX_SYSTEM_LOG_LOG_SOCKET_H
#define QD_PLATFORM_POSIX_SYSTEM_LOG_LOG_SOCKET_H

#include <sys/un.h>

#include <cstddef>

#include "formats/byte_pieces.h"

namespace qd {
namespace platform {
namespace posix {

// The most pieces one datagram is sent in.
constexpr std::size_t kMaxDatagramPieces = 64;

// Makes the socket when there is none yet, so that a first send (a crash's) need not, and
// connects it to the socket at address (storage that outlives the library), which the sends go
// to from now on; one that nobody reads yet is connected to by the first send.
void ConnectLogSocket(const sockaddr_un* address);

// Sends the pieces (at most kMaxDatagramPieces) as one datagram to the system log's socket,
// without waiting. False, with errno saying why, when it was not taken: the receiver's queue
// full (EAGAIN), nobody reading the socket (ECONNREFUSED), no socket there (ENOENT), no
// socket of ours to send from, or the socket closed by the unload.
bool SendToLogSocket(const BytePiece* pieces, std::size_t count);

// The library's unload: closes the socket once no send is using it, waiting a second at most
// (else it is left open); the sends after it send nothing.
void CloseLogSocket();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
