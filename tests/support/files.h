// Test support: whole-file reads and writes, folders and program copies, the same on every
// platform and for every runner.
#ifndef QD_TESTS_SUPPORT_FILES_H
#define QD_TESTS_SUPPORT_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace qdtest {

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file with these bytes, creating it; false when that failed.
bool WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);
// One folder (its parent must exist); false when it could not be made, also when it exists.
bool CreateDir(const std::string& path);
// An empty folder.
bool DeleteDir(const std::string& path);
// A fresh, empty folder under the system's temporary folder, without a trailing separator;
// empty when none could be made.
std::string CreateTempDir();
// A folder with everything in it, also where tests left parts of it read-only.
void RemoveTree(const std::string& path);
// Copies a program so that the copy can be run (a hard link where the system allows one).
bool CopyProgram(const std::string& from, const std::string& to);

// Holds a file open for reading while it lives, as a viewer or a tail tool does: on Win32 sharing
// its reading and writing, not its deletion, so that nobody can rename it meanwhile.
class ReaderHold {
public:
    explicit ReaderHold(const std::string& path);
    ~ReaderHold();
    ReaderHold(const ReaderHold&) = delete;
    ReaderHold& operator=(const ReaderHold&) = delete;
    bool ok() const { return open_; }

private:
    bool open_ = false;
    std::intptr_t file_ = -1;  // the file's handle on Win32, its descriptor on POSIX
};

// Lines of a text, without their line ends (LF or CR LF); a last line without one counts.
std::vector<std::string> Lines(const std::string& text);

// The separator of the platform's paths.
extern const char kPathSeparator;

}  // namespace qdtest

#endif
