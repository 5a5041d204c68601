// Running the bench program from a fresh temporary directory of its own.
#ifndef QD_BENCH_PLACEMENT_H
#define QD_BENCH_PLACEMENT_H

namespace qdbench {

// In the program as started: copies it into a new temporary directory, runs the copy there
// with the same arguments (in a new session, without a display and with standard input from
// /dev/null, so that no box can wait for a person; in a mount namespace with an empty /dev/shm
// where it may, so that the library's log guard is its own), removes the directory unless
// QD_BENCH_KEEP is set, stores the copy's exit status and returns true. In the copy: returns
// false at once.
bool RunPlacedCopy(int argc, char** argv, int* status);

// In the copy: how its log guard is placed, for the report.
const char* GuardPlacement();

}  // namespace qdbench

#endif
