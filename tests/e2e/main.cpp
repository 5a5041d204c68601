// Runner of the end-to-end tests. It links the shipped library like any client, so the library's
// own loader hook attaches it; every case that opens a box or needs a fresh library state runs
// again in a child process started by the case itself.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
