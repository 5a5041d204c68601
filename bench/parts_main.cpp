// The benchmark program of the library's parts, linked from its objects rather than through the
// shipped library: the cases that time one internal step. They touch no file.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
