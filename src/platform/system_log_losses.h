// The records the system log did not take, counted once for both backends: how many were lost
// since the last record it took, which the next one it takes carries (QD_DROPPED, the syslog
// line's "dropped", the event's "Dropped:" line), and the note that says the first loss of the
// process, which each backend tells where it tells things. Lock-free and without allocation, for
// a send from a signal handler.
//
// Internal to src/platform: the core sends records through platform.h only.
#ifndef QD_PLATFORM_SYSTEM_LOG_LOSSES_H
#define QD_PLATFORM_SYSTEM_LOG_LOSSES_H

#include <cstddef>

namespace qd {
namespace platform {

// The records lost since the last one taken, for the record about to be sent; the count starts
// again from 0.
unsigned long TakeLostRecords();

// The record about to be sent, carrying the carried losses before it, was not taken: it and
// they are counted again. The first loss in the process is said, once: where names the system
// log (its socket, "the Application log"), reason why it did not take the record.
void CountLostRecords(unsigned long carried, const char* where, const char* reason);

namespace backend {

// Tells the note of the first loss (size bytes, followed by a NUL): standard error on POSIX,
// standard error and the debugger output on Win32.
void TellSystemLogLoss(const char* note, std::size_t size);

}  // namespace backend
}  // namespace platform
}  // namespace qd

#endif
