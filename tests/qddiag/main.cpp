// Runner of the qddiag tests: a role of the program when the command line asks for one (the
// user who swaps names under the tool), else the tests.
#include "child.h"

int main(int argc, char** argv) { return qdtest::RunTests(argc, argv); }
