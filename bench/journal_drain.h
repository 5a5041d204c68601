// A journal's socket of the bench's own for case 8: the process moves into mount and network
// namespaces of its own (as root, or in a user namespace of its own), where a fresh /run holds
// /run/systemd/journal/socket and the datagram queue is the 512 that systemd gives a machine at
// boot. A thread drains the socket as fast as it can, as the journal would, and checks each
// record: the library's and sd_journal_send's alike, since both send there.
#ifndef QD_BENCH_JOURNAL_DRAIN_H
#define QD_BENCH_JOURNAL_DRAIN_H

#include <string>

namespace qdbench {

// Moves the process into its namespaces and starts the drain, once; false with the reason when
// the system does not allow it.
bool StartJournalDrain(std::string* why);

// What the drain took since the last Reset: the records, and those whose MESSAGE was not text or
// whose QD_COUNTER did not follow the one before. A record with a counter below first is an
// earlier run's, late: it is passed over.
struct DrainCount {
    long records = 0;
    long broken = 0;
};
void ResetDrain(const std::string& text, long first);
// Waits until count records came, or none came for a second; returns what came.
DrainCount WaitForDrain(long count);

}  // namespace qdbench

#endif
