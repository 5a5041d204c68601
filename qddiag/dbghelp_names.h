// Names from a module's program database through the system's DbgHelp, for qddiag log
// --symbolize on Win32: what a client of the platform's own compiler keeps in its .pdb, which the
// log names only where the program database lay beside the program when it ran.
#ifndef QDDIAG_DBGHELP_NAMES_H
#define QDDIAG_DBGHELP_NAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include "symbolize.h"

namespace qddiag {

// The function, file and line of the code at each offset of the module (a PE image whose
// relative virtual addresses count from imageBase), from its program database in dir, into
// *found (one an offset). False, with *why, where DbgHelp is not there (on POSIX) or could not load
// it.
bool DbgHelpNames(const std::string& module, const std::string& dir, unsigned long long imageBase,
                  const std::vector<std::uint64_t>& offsets, std::vector<FoundFrame>* found,
                  std::string* why);

}  // namespace qddiag

#endif
