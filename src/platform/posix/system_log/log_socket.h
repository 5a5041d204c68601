// The process's one datagram socket for the system log, a private helper of system_log.cpp.
//
// It is made non-blocking and close-on-exec, at a number out of the client's way
// (files/own_descriptor.h), and connected to the system log's socket before any other thread
// sees it, so that a send looks no path up (that costs more than the send itself). A send that
// finds nobody reading at the connected end (a journal killed, or started again with a new
// socket at the same name) sends once more by the name, which reaches the journal that is
// there, and the next initialisation connects a fresh socket; a socket put out of use is closed
// once no send uses it. A forked child shares the socket, as datagram sockets may be shared.
// Before each send one statx of the descriptor tells whether the number is still this socket: a
// client may close descriptors it does not own and its own files or sockets may then take the
// number, which is then forgotten, never closed nor written (a record in a client's stream
// would break it), and a fresh socket is made for the send.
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

// The system log's socket is at address (storage that outlives the library) from now on: the
// socket is made and connected to it when there is none yet (so that a first send, a crash's,
// need not), when the address is another, or when a send found nobody reading at the connected
// end. Called by initialisations, with stateLock held; may wait a second at most for the sends
// that use a socket it puts out of use.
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
