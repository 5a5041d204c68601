// Runner of the core's unit tests: the library's objects are linked in, so the test attaches
// them itself on platforms whose loader hook only runs inside the shipped library.
#include "child.h"
#include "core/state/state.h"

int main(int argc, char** argv) {
    qd::AttachProcess();
    return qdtest::RunTests(argc, argv);
}
