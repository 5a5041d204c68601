// Client assertions, each compiled on its own with -O2 (and -fPIC on POSIX, as in a client's
// shared library) for the check that a disabled engine costs one byte load and no call: every
// form against QD_ASSERT on the same operands. Next() stands for an operand with effects.
#include <string>

#include "QDDebugApi.h"

extern "C" int Next();

extern "C" void f(int x) { QD_ASSERT(x > 0); }
extern "C" void f_eq(int x) { QD_ASSERT_EQ(x, 3); }
extern "C" void f_ne(int x) { QD_ASSERT_NE(x, 3); }
extern "C" void f_lt(int x) { QD_ASSERT_LT(x, 3); }
extern "C" void f_le(int x) { QD_ASSERT_LE(x, 3); }
extern "C" void f_gt(int x) { QD_ASSERT_GT(x, 3); }
extern "C" void f_ge(int x) { QD_ASSERT_GE(x, 3); }
extern "C" void f_msg(int x) { QD_ASSERT_MSG(x > 0, "x is %d", x); }
extern "C" void f_call() { QD_ASSERT(Next() == 3); }
extern "C" void f_eq_call() { QD_ASSERT_EQ(Next(), 3); }
extern "C" void f_double(double x, double y) { QD_ASSERT(x < y); }
extern "C" void f_lt_double(double x, double y) { QD_ASSERT_LT(x, y); }
extern "C" void f_string(const std::string& s) { QD_ASSERT(s == "items"); }
extern "C" void f_eq_string(const std::string& s) { QD_ASSERT_EQ(s, "items"); }
extern "C" int f_comma(const int* p) { return (QD_ASSERT(p != nullptr), *p); }
