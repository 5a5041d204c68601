// The POSIX backend's side of the contract.
#include <cerrno>

#include "rules.h"

namespace qdcontract {

namespace {

bool IsFullPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// No library call resets errno to 0, so an earlier failure would otherwise still show.
void ClearLastError() { errno = 0; }

PlatformRules Make() {
    // The fields have no defaults, so one left unassigned here would hold an indeterminate value.
    PlatformRules r;
    r.textNewline = "\n";
    r.exeSuffix = "";
    r.isFullPath = IsFullPath;
    r.missingFolderError = ENOENT;
    r.folderAsFileError = EISDIR;
    r.rewritesFromParsedCopy = false;
    r.clearLastError = ClearLastError;
    return r;
}

}  // namespace

const PlatformRules& Rules() {
    // Built once, on the first call; the returned reference stays valid afterwards.
    static const PlatformRules rules = Make();
    return rules;
}

}  // namespace qdcontract
