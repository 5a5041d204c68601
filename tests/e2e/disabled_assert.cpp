// One assertion, compiled on its own with -O2 (and -fPIC on POSIX, as in a client's shared
// library) for the check that a disabled engine costs one byte load and no call.
#include "QDDebugApi.h"

extern "C" void f(int x) { QD_ASSERT(x > 0); }
