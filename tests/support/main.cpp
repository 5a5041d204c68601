// The main of the test runners that need nothing before the tests: a role of the program when
// the command line asks for one, else GoogleTest.
#include "child.h"

int main(int argc, char** argv) { return qdtest::RunTests(argc, argv); }
