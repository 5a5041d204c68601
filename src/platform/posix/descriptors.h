// Writing to a file descriptor, shared by the backend's files, profile, box and debugger output.
#ifndef QD_PLATFORM_POSIX_DESCRIPTORS_H
#define QD_PLATFORM_POSIX_DESCRIPTORS_H

#include <cstddef>

namespace qd {
namespace platform {
namespace posix {

// Writes the buffer, again after a signal or a short write; returns how much was written, less
// than size only when the descriptor refused more (a full disk, a closed pipe).
std::size_t WriteFully(int fd, const char* data, std::size_t size);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
