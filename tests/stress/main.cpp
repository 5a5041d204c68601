// Runner of the reliability tests: GoogleTest, or a child role when the command line asks for
// one ("--qd-role NAME ARGS...").
#include "child.h"

#ifdef QD_ATTACH_OBJECTS
#include "core/state/state.h"
#endif

int main(int argc, char** argv) {
#ifdef QD_ATTACH_OBJECTS
    qd::AttachProcess();  // the library's objects are linked in, without its loader hook
#endif
    return qdtest::RunTests(argc, argv);
}
