// A message made of pieces of bytes that lie where they are, for a system call that gathers
// them (sendmsg's iovec): the formats lay a datagram out without copying the caller's texts.
// Pure data, no system call.
#ifndef QD_FORMATS_BYTE_PIECES_H
#define QD_FORMATS_BYTE_PIECES_H

#include <cstddef>

namespace qd {

struct BytePiece {
    const void* data;
    std::size_t size;
};

}  // namespace qd

#endif
