// qddiag log --symbolize: the frames a log gives as module and offset only, resolved later and
// elsewhere from copies of the modules in a folder, by llvm-symbolizer or addr2line (whichever
// is installed; a mingw addr2line for PE images), for the logs of either platform.
//
// The log chooses nothing but a base name: a module is looked for in the folder only, by that
// name (without regard to case, as Windows names are), and a name with a path in it is refused.
// An ELF module whose build id differs from the one the log gives is not used. The symbolizer
// runs with its arguments as an argument vector (no shell), an environment of its own, no
// input, a bounded output and a deadline.
#ifndef QDDIAG_SYMBOLIZE_H
#define QDDIAG_SYMBOLIZE_H

#include <string>
#include <vector>

#include "log_file.h"

namespace qddiag {

// Fills in the function, file and line of every frame of the log that lacks them, where a
// module in modulesDir tells them; each frame filled in is marked symbolized. What could not
// be done, module by module, is said in *notes.
void SymbolizeFrames(LogContents* log, const std::string& modulesDir,
                     std::vector<std::string>* notes);

}  // namespace qddiag

#endif
