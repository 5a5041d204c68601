// What the two backends legitimately do differently, as one record per platform
// (rules_posix.cpp, rules_win32.cpp): the contract's cases read their expectations from it
// instead of branching on the platform.
#ifndef QD_TESTS_CONTRACT_RULES_H
#define QD_TESTS_CONTRACT_RULES_H

#include <string>

namespace qdcontract {

struct PlatformRules {
    // The newline of text files.
    const char* textNewline;
    // Ends the name of a program.
    const char* exeSuffix;
    // Whether a path is a full path from the root of its file system.
    bool (*isFullPath)(const std::string& path);
    // LastError after LogFileStart or LogFileAppend of a file in a folder that does not exist.
    unsigned long missingFolderError;
    // LastError after LogFileStart or LogFileAppend of a path that is a folder.
    unsigned long folderAsFileError;
    // Whether a profile write rewrites the whole file from the system's parsed copy of it. The
    // POSIX backend changes only the lines it writes and keeps every other byte. Win32's profile
    // functions write the file again from what they parsed: blank lines have no place in that
    // copy and are dropped, and a section write clears every section of that name, so a later
    // repeat of the section is left empty. Lines in the canonical form (CR LF, "key=value")
    // come out as they were on both.
    bool rewritesFromParsedCopy;
    // Makes LastError read 0, so that a case sees only what the call under test set.
    void (*clearLastError)();
};

const PlatformRules& Rules();

}  // namespace qdcontract

#endif
