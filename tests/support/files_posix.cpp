// The POSIX half of the file helpers: folders, trees and program copies.
#include <dirent.h>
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

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);
    return remove(path);
}

// The library's lock objects of each folder of a tree go with it.
int RemoveLockObjectsOf(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D) RemoveLockObjects(path);
    return 0;
}

}  // namespace

// A folder's objects are named "<purpose>.<uid>.<device>.<inode>", the folder's identity in
// hexadecimal; a creator killed half way leaves its temporary as that name and ".new.<pid>.<n>".
void RemoveLockObjects(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return;
    char identity[64];
    snprintf(identity, sizeof identity, ".%llx.%llx", static_cast<unsigned long long>(st.st_dev),
             static_cast<unsigned long long>(st.st_ino));
    const std::string key = identity;
    DIR* shm = opendir("/dev/shm");
    if (shm == nullptr) return;
    while (dirent* entry = readdir(shm)) {
        const std::string name = entry->d_name;
        const std::size_t at = name.find(key);
        if (at == std::string::npos) continue;
        const std::size_t end = at + key.size();
        if (end == name.size() || name.compare(end, 5, ".new.") == 0)
            unlink(("/dev/shm/" + name).c_str());
    }
    closedir(shm);
}

std::string CreateTempDir() {
    const char* base = getenv("TMPDIR");
    std::string name =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qdtest.XXXXXX";
    return mkdtemp(&name[0]) != nullptr ? name : std::string();
}

bool CreateDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool DeleteDir(const std::string& path) { return rmdir(path.c_str()) == 0; }

void RemoveTree(const std::string& path) {
    nftw(path.c_str(), MakeWritable, 16, FTW_PHYS);
    nftw(path.c_str(), RemoveLockObjectsOf, 16, FTW_PHYS);
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool CopyProgram(const std::string& from, const std::string& to) {
    return link(from.c_str(), to.c_str()) == 0 ||
           (WriteFile(to, ReadFile(from)) && chmod(to.c_str(), 0755) == 0);
}

}  // namespace qdtest
