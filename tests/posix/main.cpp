// Runner of the POSIX backend tests. With "--print-executable-path SIZE" it instead prints
// what ExecutablePath gives for a buffer of SIZE bytes, so that a copy of this binary placed in
// a deep directory can report its own path.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--print-executable-path") == 0) {
        std::vector<char> buf(std::strtoul(argv[2], nullptr, 10));
        std::size_t n = qd::platform::ExecutablePath(buf.data(), buf.size());
        std::printf("%zu:%s\n", n, n != 0 ? buf.data() : "");
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
