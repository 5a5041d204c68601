// The library under measurement, set up through its profile before any timing: the profile is
// written beside the (placed) bench program and the library initialised from it.
#ifndef QD_BENCH_LIBRARY_SETUP_H
#define QD_BENCH_LIBRARY_SETUP_H

#include <string>
#include <vector>

namespace qdbench {

// A file of that name in the bench program's directory.
std::string InDirectory(const char* name);

// A file of that name for the floors and the other loggers, in a folder of its own below the
// bench program's, apart from the library's log and profile.
std::string PeerFile(const char* name);

// Writes QDDIAGNOSTIC.INI with these "KEY=value" entries, initialises the library with a
// restart (a fresh log with its header) and checks that the enable flag, the mode and the
// paths came out of that profile. On failure returns false with the reason in why.
bool StartLibrary(const std::vector<std::string>& entries, bool enabled, std::string* why);

// The entries of an enabled profile in log mode, with extra entries after them.
std::vector<std::string> LogModeProfile(const std::vector<std::string>& extra = {});

// The message lines of the library's log (its header dropped), without their newlines.
std::vector<std::string> LogMessageLines();

}  // namespace qdbench

#endif
