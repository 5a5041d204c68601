/* Client assertions in C, each compiled on its own with -O2 (and -fPIC on POSIX) in C11 and in
 * C99, for the check that a disabled engine costs one byte load and no call: every form against
 * QD_ASSERT on the same operands. Next() stands for an operand with effects. */
#include <stddef.h>

#include "QDDebugApi.h"

int Next(void);
void f(int x);
void f_eq(int x);
void f_ne(int x);
void f_lt(int x);
void f_le(int x);
void f_gt(int x);
void f_ge(int x);
void f_msg(int x);
void f_call(void);
void f_eq_call(void);
void f_double(double x, double y);
void f_lt_double(double x, double y);
int f_comma(const int* p);

void f(int x) { QD_ASSERT(x > 0); }
void f_eq(int x) { QD_ASSERT_EQ(x, 3); }
void f_ne(int x) { QD_ASSERT_NE(x, 3); }
void f_lt(int x) { QD_ASSERT_LT(x, 3); }
void f_le(int x) { QD_ASSERT_LE(x, 3); }
void f_gt(int x) { QD_ASSERT_GT(x, 3); }
void f_ge(int x) { QD_ASSERT_GE(x, 3); }
void f_msg(int x) { QD_ASSERT_MSG(x > 0, "x is %d", x); }
void f_call(void) { QD_ASSERT(Next() == 3); }
void f_eq_call(void) { QD_ASSERT_EQ(Next(), 3); }
void f_double(double x, double y) { QD_ASSERT(x < y); }
void f_lt_double(double x, double y) { QD_ASSERT_LT(x, y); }
int f_comma(const int* p) { return (QD_ASSERT(p != NULL), *p); }

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
void f_string(const char* s);
void f_ne_string(const char* s);
void f_string(const char* s) { QD_ASSERT(s != NULL); }
void f_ne_string(const char* s) { QD_ASSERT_NE(s, NULL); }
#endif
