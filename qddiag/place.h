// Where a program's profile and log are: the folder the library takes from the program's path.
// What stands at their names is input_file.h's.
#ifndef QDDIAG_PLACE_H
#define QDDIAG_PLACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"

namespace qddiag {

// The folder a program's library looks in, and the two files there.
struct Place {
    std::string folder;   // absolute, ending with the separator
    std::string program;  // the program given, when one was
    std::string profile;  // folder + QDDIAGNOSTIC.INI
    std::string log;      // folder + QDDIAGNOSTIC.TXT
    std::string note;     // how the folder was found, when it is not plain (a link resolved)
};

// The place of a program or folder ("" is the current folder). False, with the reason in
// *error, when there is no such program or folder.
bool ResolvePlace(const std::string& given, Place* place, std::string* error);

// The kept logs of the place's log that are there as regular files (QDDIAGNOSTIC.<n>.TXT,
// formats/kept_logs.h), oldest first: the highest number first.
std::vector<std::string> KeptLogs(const Place& place);

// The system's text for an error code of platform::LastError() (errno, GetLastError).
std::string SystemErrorText(unsigned long code);

// "a regular file", "missing", "a directory", "a symbolic link", ...
const char* KindName(FileKind kind);
// The kind as one JSON word: "regular", "missing", "directory", "link", "other", "unreadable".
const char* KindWord(FileKind kind);

}  // namespace qddiag

#endif
