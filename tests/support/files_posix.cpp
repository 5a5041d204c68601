// The POSIX half of the file helpers: folders, trees, program copies and readers.
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

namespace qdtest {

const char kPathSeparator = '/';

namespace {

// Tests make folders read-only; their owner may always make them writable again.
int MakeWritable(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, 0700);
    return 0;
}

// Only folders need a mode to be emptied. A file is left as it is: a program copy is a hard
// link of the build's own, whose mode a chmod here would change for every later copy.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) chmod(path, 0700);
    return remove(path);
}

}  // namespace

std::string CreateTempDir() {
    const char* base = getenv("TMPDIR");
    std::string name =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qdtest.XXXXXX";
    return mkdtemp(&name[0]) != nullptr ? name : std::string();
}

ReaderHold::ReaderHold(const std::string& path) {
    file_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    open_ = file_ >= 0;
}

ReaderHold::~ReaderHold() {
    if (open_) close(static_cast<int>(file_));
}

bool CreateDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool DeleteDir(const std::string& path) { return rmdir(path.c_str()) == 0; }

void RemoveTree(const std::string& path) {
    nftw(path.c_str(), MakeWritable, 16, FTW_PHYS);
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool CopyProgram(const std::string& from, const std::string& to) {
    return link(from.c_str(), to.c_str()) == 0 ||
           (WriteFile(to, ReadFile(from)) && chmod(to.c_str(), 0755) == 0);
}

}  // namespace qdtest
