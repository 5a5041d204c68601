// Descriptors of the backend's own, a private helper of its files, the log and the symbol reader:
// where one that is kept open between calls (the held log, the debug files) lives, out of the
// client's way, and how one that is given up on a failure is closed.
#ifndef QD_PLATFORM_POSIX_OWN_DESCRIPTOR_H
#define QD_PLATFORM_POSIX_OWN_DESCRIPTOR_H

namespace qd {
namespace platform {
namespace posix {

// A kept descriptor moves to this number or above: a client's lowest-free allocations reach it
// only with hundreds of descriptors open. It makes the descriptor table 1024 entries (8 KB).
constexpr int kHighDescriptors = 512;

// The first number past standard input, output and error, where a client's own writes or reads
// would reach our file.
constexpr int kFirstOwnDescriptor = 3;

// Moves fd, a descriptor of ours, to kHighDescriptors or above, close-on-exec, and closes the
// number it had. Where the limit keeps it lower, it still leaves standard input, output and
// error where it can. Returns the new number; fd itself where no move is allowed, which may be
// below kFirstOwnDescriptor (a limit of three): a caller never keeps such a descriptor.
int MoveOutOfTheWay(int fd);

// Closes a descriptor of ours that is being given up, keeping the errno that explains why.
void CloseKeepingError(int fd);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
