// No DbgHelp on POSIX: a program database is llvm-symbolizer's to read here.
#include "dbghelp_names.h"

namespace qddiag {

bool DbgHelpNames(const std::string&, const std::string&, unsigned long long,
                  const std::vector<std::uint64_t>&, std::vector<FoundFrame>*, std::string*) {
    return false;
}

}  // namespace qddiag
