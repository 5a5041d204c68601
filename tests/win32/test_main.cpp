// The runner of the Win32 tests: GoogleTest, or a child entry point when the command line
// starts with "--qd-child".
#include <gtest/gtest.h>

#include "child_process.h"

int main(int argc, char** argv) {
    int exitCode = 0;
    if (qdtest::DispatchChild(argc, argv, &exitCode)) {
        return exitCode;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
