// Where a program's profile and log are, and what stands in their place on disk: the one part of
// qddiag that looks at files other than through the library's profile code.
#ifndef QDDIAG_PLACE_H
#define QDDIAG_PLACE_H

#include <cstdint>
#include <string>
#include <vector>

namespace qddiag {

enum class FileKind { kMissing, kRegular, kDirectory, kLink, kOther, kUnreadable };

struct FileFacts {
    FileKind kind = FileKind::kMissing;
    std::uintmax_t size = 0;  // regular files
    std::string linkTarget;   // kLink
    bool readable = false;    // a regular file this process could open for reading
    bool writable = false;    // a regular file this process could open for writing
    std::string readReason;   // why not readable
    std::string reason;       // why not writable, or why the kind could not be told
};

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

// What is at path, without following a link in its last component. Never changes the file: a
// regular file is opened for reading, and for appending, and closed again, to learn whether it
// can be read and written.
FileFacts Examine(const std::string& path);

// The kept logs of the place's log that are there as regular files (QDDIAGNOSTIC.<n>.TXT,
// platform/kept_logs.h), oldest first: the highest number first.
std::vector<std::string> KeptLogs(const Place& place);

// Whether a file can be created in folder: a probe file is created and removed again.
bool FolderWritable(const std::string& folder, std::string* reason);

// The system's text for an error code of platform::LastError() (errno, GetLastError).
std::string SystemErrorText(unsigned long code);

// "a regular file", "missing", "a directory", "a symbolic link", ...
const char* KindName(FileKind kind);
// The kind as one JSON word: "regular", "missing", "directory", "link", "other", "unreadable".
const char* KindWord(FileKind kind);

}  // namespace qddiag

#endif
