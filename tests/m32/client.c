/* A 32-bit client of the shipped library: starts it (which starts the log beside this program
   under the log guard) and logs the given number of lines, "from 32 bits". */
#include <stdlib.h>

#include "QDDebugApi.h"

int main(int argc, char** argv) {
    int lines = argc > 1 ? atoi(argv[1]) : 1;
    int i;
    if (sizeof(void*) != 4) return 4;
    if (!QDDebugInit(0)) return 2;
    for (i = 0; i < lines; ++i) QDDebugLogLine("client32.c", i, "from 32 bits", KIND_TRACE);
    return 0;
}
