// The Win32 backend's side of the contract.
#include <windows.h>

#include "rules.h"

namespace qdcontract {

namespace {

// A drive letter, its colon and a separator: "C:\...".
bool IsFullPath(const std::string& path) {
    return path.size() > 3 && path[1] == ':' && path[2] == '\\';
}

void ClearLastError() { SetLastError(ERROR_SUCCESS); }

PlatformRules Make() {
    PlatformRules r;
    r.textNewline = "\r\n";
    r.exeSuffix = ".exe";
    r.isFullPath = IsFullPath;
    r.missingFolderError = ERROR_PATH_NOT_FOUND;
    r.folderAsFileError = ERROR_ACCESS_DENIED;
    r.rewritesFromParsedCopy = true;
    r.clearLastError = ClearLastError;
    return r;
}

}  // namespace

const PlatformRules& Rules() {
    static const PlatformRules rules = Make();
    return rules;
}

}  // namespace qdcontract
