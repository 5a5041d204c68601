// Runner of the POSIX backend tests. With "--print-executable-path SIZE" it instead prints
// what ExecutablePath gives for a buffer of SIZE bytes, so that a copy of this binary placed in
// a deep directory can report its own path; with "--print-open-files" it prints each of its
// open descriptors and what it is open on, so that a test can see what a started program
// inherited.
#include "platform/platform.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PrintOpenFiles() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) continue;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        std::printf("%s %s\n", e->d_name, target);
    }
    closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--print-open-files") == 0) {
        PrintOpenFiles();
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--print-executable-path") == 0) {
        std::vector<char> buf(std::strtoul(argv[2], nullptr, 10));
        std::size_t n = qd::platform::ExecutablePath(buf.data(), buf.size());
        std::printf("%zu:%s\n", n, n != 0 ? buf.data() : "");
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
