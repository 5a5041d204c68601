// Runner of the reliability tests: GoogleTest, or a child role when the command line asks for
// one ("--qd-role NAME ARGS...").
#include <gtest/gtest.h>

#include "stress_support.h"

#ifdef QD_ATTACH_OBJECTS
#include "core/state.h"
#endif

int main(int argc, char** argv) {
#ifdef QD_ATTACH_OBJECTS
    qd::AttachProcess();  // the library's objects are linked in, without its loader hook
#endif
    int exitCode = 0;
    if (qdstress::DispatchRole(argc, argv, &exitCode)) return exitCode;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
