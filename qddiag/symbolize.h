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

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "log_frames.h"

namespace qddiag {

struct ModuleWanted {
    std::set<std::string> buildIds;   // as the log's frames give them, "" among them
    std::set<std::uint64_t> offsets;  // of the code the frames stand for (FrameSymbols::Want)
};
struct FoundFrame {
    std::string function;  // "" when the symbolizer did not say
    std::string file;
    long line = 0;
};
// By module and the offset of the code a frame stands for.
using FoundFrames = std::map<std::pair<std::string, std::uint64_t>, FoundFrame>;

// The frames of a log that give only a module and an offset, resolved once for the whole log:
// what it keeps is one entry per module and offset, not per frame of the log.
class FrameSymbols {
public:
    // Notes a frame that gives a module and lacks its function or file.
    void Want(const LogFrame& frame);
    // Runs the symbolizer over each module wanted, from the modules of those names in
    // modulesDir. What could not be done, module by module, is said in *notes.
    void Resolve(const std::string& modulesDir, std::vector<std::string>* notes);
    // Fills in the function, file and line found for the frame and marks it symbolized; false
    // when nothing was found for it.
    bool Fill(LogFrame* frame) const;
    // Whether any frame was wanted, and whether any was found.
    bool AnyWanted() const { return !wanted_.empty(); }
    bool AnyFound() const { return !found_.empty(); }

private:
    std::map<std::string, ModuleWanted> wanted_;  // by module name
    FoundFrames found_;
};

}  // namespace qddiag

#endif
