/*
 * QDDebugApi: in-process diagnostics for desktop applications.
 *
 * Client code reports failed assertions, critical errors and traces; the profile
 * QDDIAGNOSTIC.INI beside the executable decides whether each one is logged to
 * QDDIAGNOSTIC.TXT, shown in an Abort/Retry/Ignore dialog, handed to the host application's
 * notification engine, or dropped. Usable from C99, C11 and C++11 or later.
 *
 * On Win32 the fixed-argument functions use the stdcall convention and the library's data is
 * imported from QDDebugApi.dll; define QDDEBUG_STATIC only when linking the objects directly.
 * Projects built by the platform's own compiler link QDDebugApi.lib, mingw projects
 * libQDDebugApi.dll.a; both import the same names from the DLL.
 */
#ifndef QDDEBUGAPI_H
#define QDDEBUGAPI_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#define QDDEBUG_CALL __stdcall
#define QDDEBUG_CDECL __cdecl
#if defined(QDDEBUG_BUILDING) || defined(QDDEBUG_STATIC)
#define QDDEBUG_API
#else
#define QDDEBUG_API __declspec(dllimport)
#endif
#else
#define QDDEBUG_CALL
#define QDDEBUG_CDECL
#if defined(QDDEBUG_BUILDING) && defined(__GNUC__)
#define QDDEBUG_API __attribute__((visibility("default")))
#else
#define QDDEBUG_API
#endif
#endif

/* GCC and clang check trace formats against the platform runtime's printf, the one that formats
 * them: on Win32 (mingw's GCC, clang for the MSVC target) a long double is a double and %I64d
 * exists. */
#if defined(__GNUC__) || defined(__clang__)
#define QDDEBUG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define QDDEBUG_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define QDDEBUG_PRINTF(fmt, args)
#define QDDEBUG_UNLIKELY(x) (x)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Message kinds: the fourth argument of QDDebugLine and QDDebugLogLine. */
enum {
    KIND_CRITICAL = 0, /* logged as "CRITICAL ERROR"; always shown unless forced to the log */
    KIND_ASSERT = 1,   /* "ASSERT" */
    KIND_TRACE = 2     /* "TRACE"; logged, never shown */
};

/* Mode bits of DIAGNOSTIC_MODE and QDDebugSetAssertMode. */
enum {
    MODE_LOG = 1,    /* write assertions to the log */
    MODE_DIALOG = 2, /* show assertions in the Abort/Retry/Ignore dialog */
    MODE_NOTIFY = 4  /* the whole value 4: hand every message to the host */
};

/* True while the engine is enabled. Read it without a call before reporting. */
extern QDDEBUG_API bool g_bQDDebugEnable;

QDDEBUG_API bool QDDEBUG_CALL QDDebugInit(bool restart);
QDDEBUG_API void QDDEBUG_CALL QDDebugLine(const char* path, int line, const char* text, int kind);
QDDEBUG_API void QDDEBUG_CALL QDDebugLogLine(const char* path, int line, const char* text,
                                             int kind);
QDDEBUG_API void QDDEBUG_CDECL QDDebugTrace(const char* format, ...) QDDEBUG_PRINTF(1, 2);
QDDEBUG_API void QDDEBUG_CDECL QDDebugTraceEx(const char* path, int line, const char* format, ...)
    QDDEBUG_PRINTF(3, 4);
QDDEBUG_API int QDDEBUG_CALL QDDebugGetAssertMode(void);
QDDEBUG_API void QDDEBUG_CALL QDDebugSetAssertMode(int mode);
QDDEBUG_API bool QDDEBUG_CALL QDDebugGetEnable(void);
QDDEBUG_API void QDDEBUG_CALL QDDebugSetEnable(bool enable);
QDDEBUG_API bool QDDEBUG_CALL QDDebugGetTraceNotify(void);
QDDEBUG_API void QDDEBUG_CALL QDDebugSetTraceNotify(bool notify);
QDDEBUG_API const char* QDDEBUG_CALL QDDebugGetLogFileName(void);
QDDEBUG_API const char* QDDEBUG_CALL QDDebugGetIniFileName(void);
QDDEBUG_API int QDDEBUG_CALL QDDebugGetMessagesCount(void);
QDDEBUG_API bool QDDEBUG_CALL QDDebugIsLineEnable(const char* path, int line);
QDDEBUG_API void QDDEBUG_CALL QDDebugSetLineEnable(const char* path, int line, bool enable);
QDDEBUG_API bool QDDEBUG_CALL QDDebugIsLineForceToLog(const char* path, int line);
QDDEBUG_API void QDDEBUG_CALL QDDebugSetLineForceToLog(const char* path, int line, bool force);

#ifdef __cplusplus
}
#endif

/*
 * Client macros. Each is one expression of type void, so it stands wherever the C library's
 * assert does, also inside expressions and other macros: `(QD_ASSERT(p != NULL), p->next)`.
 * Each tests g_bQDDebugEnable first: while the engine is disabled it costs one byte load and a
 * branch, and nothing of its arguments is evaluated.
 *
 *   QD_ASSERT(count > 0);               reports "count > 0" with this file and line
 *   QD_ASSERT_EQ(items, 10);            reports "items == 10 (7 vs 10)" when items is 7
 *   QD_ASSERT_MSG(items > 10, "only %d items", items);   reports "items > 10: only 7 items"
 *   QD_CRITICAL("config missing");      a critical error: shown even in log mode
 *   QD_TRACE("loaded %d items", n);     a formatted trace with this file and line
 *
 * QD_ASSERT_EQ, _NE, _LT, _LE, _GT and _GE evaluate each operand once and compare the two as the
 * language's own ==, !=, <, <=, > and >= would, conversions between signed and unsigned
 * included, and the compiler warns about them as it would about the operator. On failure the
 * text is the expression as written and both values. C++ writes any value an std::ostream
 * takes (strings quoted, characters as characters, pointers in hex, floating point with the
 * digits that tell two values apart) and a placeholder for a type it cannot write; C11 writes
 * integers, floating point, characters, strings and pointers; C99 compares and writes integers
 * and floating point only. QD_ASSERT_MSG evaluates its message's arguments only when the
 * condition fails, and formats them with the client's own vsnprintf. A text longer than 4095
 * characters is cut there, as a trace's is.
 *
 * `#define assert(e) QD_ASSERT(e)`, in an assert.h of a code base's own found before the
 * system's (or after `#undef assert`, past the last #include <assert.h>), sends the code base's
 * assertions to the engine.
 */
#define QD_ASSERT(expr)                                        \
    (QDDEBUG_UNLIKELY(g_bQDDebugEnable) && !(expr)             \
         ? QDDebugLine(__FILE__, __LINE__, #expr, KIND_ASSERT) \
         : (void)0)

#define QD_ASSERT_EQ(a, b) QDDEBUG_COMPARE_(==, Eq, a, b, #a " == " #b)
#define QD_ASSERT_NE(a, b) QDDEBUG_COMPARE_(!=, Ne, a, b, #a " != " #b)
#define QD_ASSERT_LT(a, b) QDDEBUG_COMPARE_(<, Lt, a, b, #a " < " #b)
#define QD_ASSERT_LE(a, b) QDDEBUG_COMPARE_(<=, Le, a, b, #a " <= " #b)
#define QD_ASSERT_GT(a, b) QDDEBUG_COMPARE_(>, Gt, a, b, #a " > " #b)
#define QD_ASSERT_GE(a, b) QDDEBUG_COMPARE_(>=, Ge, a, b, #a " >= " #b)

#define QD_ASSERT_MSG(cond, ...)                                                         \
    (QDDEBUG_UNLIKELY(g_bQDDebugEnable) && !(cond)                                       \
         ? QDDEBUG_DETAIL_(qddebug_fail_message)(__FILE__, __LINE__, #cond, __VA_ARGS__) \
         : (void)0)

#define QD_CRITICAL(text)                                           \
    do {                                                            \
        if (QDDEBUG_UNLIKELY(g_bQDDebugEnable))                     \
            QDDebugLine(__FILE__, __LINE__, (text), KIND_CRITICAL); \
    } while (0)

#define QD_TRACE(...)                                                                            \
    do {                                                                                         \
        if (QDDEBUG_UNLIKELY(g_bQDDebugEnable)) QDDebugTraceEx(__FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

/*
 * What follows builds the text of a failed comparison or message in the client, for
 * QDDebugLine: nothing in it is an export, and none of it is for direct use. It needs only the
 * compiler's own headers; <stdio.h> formats the messages and <ostream> writes the C++ values of
 * class types where the client has them.
 *
 * A comparison reads the flag once more inside its enabled branch: the optimiser merges the two
 * loads, and the branch that is never taken holds the operator as written, `(a) == (b)`, so
 * that the compiler checks and warns about it as about the client's own code. The comparison
 * that decides is made once, on the operands' values.
 */
#include <float.h>
#include <stdarg.h>
#include <stdint.h>

#if defined(__has_include)
#if __has_include(<stdio.h>)
#define QDDEBUG_HAS_STDIO_ 1
#endif
#if defined(__cplusplus) && __has_include(<ostream>) && __has_include(<string>)
#define QDDEBUG_HAS_OSTREAM_ 1
#endif
#elif defined(__STDC_HOSTED__) && __STDC_HOSTED__
#define QDDEBUG_HAS_STDIO_ 1
#ifdef __cplusplus
#define QDDEBUG_HAS_OSTREAM_ 1
#endif
#endif
#ifdef QDDEBUG_HAS_STDIO_
#include <stdio.h>
#endif

#ifdef __cplusplus
#define QDDEBUG_DETAIL_(name) ::qddebug_detail::name
#define QDDEBUG_CAST_(type, value) static_cast<type>(value)
#define QDDEBUG_HELPER_ inline
#if defined(__GNUC__) || defined(__clang__)
#define QDDEBUG_COLD_HELPER_ inline __attribute__((noinline, cold))
#elif defined(_MSC_VER)
#define QDDEBUG_COLD_HELPER_ inline __declspec(noinline)
#else
#define QDDEBUG_COLD_HELPER_ inline
#endif
#else
/* The comparison's own steps are inlined whatever the optimiser's limits, so that with
 * constant kinds they fold to the one compare; the text is made out of line. Every helper is
 * inline, so that a translation unit that uses none of them holds none of them, even
 * unoptimised: a client may include the header without linking the library (and GCC, which
 * warns of an inline function that is never to be inlined, is told that it is meant). */
#define QDDEBUG_DETAIL_(name) name
#define QDDEBUG_CAST_(type, value) ((type)(value))
#if defined(__GNUC__) || defined(__clang__)
#define QDDEBUG_HELPER_ static inline
#define QDDEBUG_HOT_HELPER_ static inline __attribute__((always_inline))
#define QDDEBUG_COLD_HELPER_ static inline __attribute__((unused, noinline, cold))
#if !defined(__clang__)
#define QDDEBUG_COLD_BEGIN_ \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wattributes\"")
#define QDDEBUG_COLD_END_ _Pragma("GCC diagnostic pop")
#endif
#elif defined(_MSC_VER)
#define QDDEBUG_HELPER_ static __inline
#define QDDEBUG_HOT_HELPER_ static __forceinline
#define QDDEBUG_COLD_HELPER_ static __inline __declspec(noinline)
#else
#define QDDEBUG_HELPER_ static inline
#define QDDEBUG_HOT_HELPER_ static inline
#define QDDEBUG_COLD_HELPER_ static inline
#endif
#endif

#ifndef QDDEBUG_COLD_BEGIN_
#define QDDEBUG_COLD_BEGIN_
#define QDDEBUG_COLD_END_
#endif

/* The message is checked against the printf family that formats it: mingw's headers name the
 * one they declare. */
#if defined(__MINGW32__) && defined(__MINGW_PRINTF_FORMAT)
#define QDDEBUG_MESSAGE_FORMAT_(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define QDDEBUG_MESSAGE_FORMAT_(fmt, args) QDDEBUG_PRINTF(fmt, args)
#endif

/* Decimal digits that tell apart any two values of a floating type of this many mantissa bits
 * (max_digits10: ceil(1 + bits * log10(2))). */
#define QDDEBUG_DIGITS_(bits) ((bits)*30103 / 100000 + 2)

/* Limbs of 16 bits for the exact decimal value of a floating type: its largest value, or its
 * smallest times five to the power of its bits below 1 (the larger of the two). */
#define QDDEBUG_LIMBS_(bits, minExp, maxExp)                                          \
    (((bits) + 32) * 1000 / 16000 + ((bits) - (minExp) + 16) * 2322 / 16000 + 4 >     \
             (maxExp) / 16 + 4                                                        \
         ? ((bits) + 32) * 1000 / 16000 + ((bits) - (minExp) + 16) * 2322 / 16000 + 4 \
         : (maxExp) / 16 + 4)

#ifdef __cplusplus
namespace qddebug_detail {
#endif

/* ---- The text: at most 4095 characters, always terminated ---------------------------------- */

enum { QDDEBUG_TEXT_SIZE_ = 4096 };

typedef struct qddebug_text {
    char bytes[QDDEBUG_TEXT_SIZE_];
    unsigned length;
} qddebug_text;

QDDEBUG_HELPER_ void qddebug_text_start(qddebug_text* t, const char* head) {
    t->length = 0;
    t->bytes[0] = '\0';
    while (*head != '\0' && t->length + 1 < QDDEBUG_TEXT_SIZE_) t->bytes[t->length++] = *head++;
    t->bytes[t->length] = '\0';
}

QDDEBUG_HELPER_ int qddebug_text_full(const qddebug_text* t) {
    return t->length + 1 >= QDDEBUG_TEXT_SIZE_;
}

QDDEBUG_HELPER_ void qddebug_text_put(qddebug_text* t, char c) {
    if (qddebug_text_full(t)) return;
    t->bytes[t->length++] = c;
    t->bytes[t->length] = '\0';
}

QDDEBUG_HELPER_ void qddebug_text_add(qddebug_text* t, const char* s) {
    while (*s != '\0' && !qddebug_text_full(t)) qddebug_text_put(t, *s++);
}

/* One character of a value, so that a value stays on one line and its quotes stay whole. */
QDDEBUG_HELPER_ void qddebug_text_escaped(qddebug_text* t, char c, char quote) {
    const unsigned code = QDDEBUG_CAST_(unsigned char, c);
    if (c == quote || c == '\\') {
        qddebug_text_put(t, '\\');
        qddebug_text_put(t, c);
    } else if (c == '\n') {
        qddebug_text_add(t, "\\n");
    } else if (c == '\r') {
        qddebug_text_add(t, "\\r");
    } else if (c == '\t') {
        qddebug_text_add(t, "\\t");
    } else if (code < 0x20 || code == 0x7f) {
        qddebug_text_add(t, "\\x");
        qddebug_text_put(t, "0123456789abcdef"[code >> 4]);
        qddebug_text_put(t, "0123456789abcdef"[code & 15]);
    } else {
        qddebug_text_put(t, c);
    }
}

/* A string in double quotes: its first n characters, or up to its end if that comes first and
 * toEnd is set. */
QDDEBUG_HELPER_ void qddebug_text_quoted(qddebug_text* t, const char* s, unsigned long long n,
                                         int toEnd) {
    unsigned long long i;
    qddebug_text_put(t, '"');
    for (i = 0; i < n && !(toEnd && s[i] == '\0') && !qddebug_text_full(t); ++i)
        qddebug_text_escaped(t, s[i], '"');
    qddebug_text_put(t, '"');
}

QDDEBUG_HELPER_ void qddebug_text_char(qddebug_text* t, char c) {
    qddebug_text_put(t, '\'');
    qddebug_text_escaped(t, c, '\'');
    qddebug_text_put(t, '\'');
}

/* ---- Numbers: written without the C runtime (no 64-bit division, no printf) ----------------- */

/* A natural number in base 65536, least significant limb first, in a buffer of the caller's. */
typedef struct qddebug_number {
    unsigned short* limbs;
    int count;
    int capacity;
} qddebug_number;

/* n = n * factor + add, factor and add below 65536; 0 when the buffer is too small. */
QDDEBUG_HELPER_ int qddebug_number_mul(qddebug_number* n, unsigned factor, unsigned add) {
    unsigned long carry = add;
    int i;
    for (i = 0; i < n->count; ++i) {
        carry += QDDEBUG_CAST_(unsigned long, n->limbs[i]) * factor;
        n->limbs[i] = QDDEBUG_CAST_(unsigned short, carry & 0xffffu);
        carry >>= 16;
    }
    if (carry == 0) return 1;
    if (n->count == n->capacity) return 0;
    n->limbs[n->count++] = QDDEBUG_CAST_(unsigned short, carry);
    return 1;
}

/* n = n / divisor, divisor at most 65536; returns the remainder. */
QDDEBUG_HELPER_ unsigned qddebug_number_div(qddebug_number* n, unsigned divisor) {
    unsigned long rest = 0;
    int i;
    for (i = n->count - 1; i >= 0; --i) {
        rest = (rest << 16) | n->limbs[i];
        n->limbs[i] = QDDEBUG_CAST_(unsigned short, rest / divisor);
        rest %= divisor;
    }
    while (n->count > 0 && n->limbs[n->count - 1] == 0) --n->count;
    return QDDEBUG_CAST_(unsigned, rest);
}

QDDEBUG_HELPER_ void qddebug_text_unsigned(qddebug_text* t, unsigned long long value) {
    unsigned short limbs[4];
    qddebug_number n;
    char digits[24];
    int count = 0;
    n.limbs = limbs;
    n.count = 0;
    n.capacity = 4;
    for (; value != 0; value >>= 16)
        limbs[n.count++] = QDDEBUG_CAST_(unsigned short, value & 0xffffu);
    do {
        digits[count++] = QDDEBUG_CAST_(char, '0' + qddebug_number_div(&n, 10));
    } while (n.count > 0);
    while (count > 0) qddebug_text_put(t, digits[--count]);
}

QDDEBUG_HELPER_ void qddebug_text_signed(qddebug_text* t, long long value) {
    if (value < 0) {
        qddebug_text_put(t, '-');
        qddebug_text_unsigned(t, 0 - QDDEBUG_CAST_(unsigned long long, value));
    } else {
        qddebug_text_unsigned(t, QDDEBUG_CAST_(unsigned long long, value));
    }
}

QDDEBUG_HELPER_ void qddebug_text_hex(qddebug_text* t, unsigned long long value) {
    int shift = 60;
    qddebug_text_add(t, "0x");
    while (shift > 0 && ((value >> shift) & 15) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4)
        qddebug_text_put(t, "0123456789abcdef"[QDDEBUG_CAST_(unsigned, (value >> shift) & 15)]);
}

/* ---- Floating point: the exact value, rounded to `precision` digits as printf's %g --------- */

/* n = n * 5^power; 0 when the buffer is too small. */
QDDEBUG_HELPER_ int qddebug_number_mul_five(qddebug_number* n, int power) {
    for (; power > 0; power -= 6) {
        unsigned factor = 1;
        int i;
        for (i = 0; i < power && i < 6; ++i) factor *= 5;
        if (!qddebug_number_mul(n, factor, 0)) return 0;
    }
    return 1;
}

/* n = the positive finite x as a natural number; returns the power of two it is to be
 * multiplied by. Scaling by powers of two and taking whole parts are exact. */
QDDEBUG_HELPER_ int qddebug_number_of_float(qddebug_number* n, long double x) {
    unsigned short pieces[12];
    int binary = 0, count = 0;
    while (x >= 65536.0L) {
        x /= 65536.0L;
        binary += 16;
    }
    while (x < 1.0L) {
        x *= 65536.0L;
        binary -= 16;
    }
    do {
        pieces[count] = QDDEBUG_CAST_(unsigned short, QDDEBUG_CAST_(int, x));
        x = (x - pieces[count++]) * 65536.0L;
    } while (x > 0.0L && count < 12);
    n->count = 0;
    while (count > 0) n->limbs[n->count++] = pieces[--count];
    return binary - 16 * (n->count - 1);
}

/* The first `precision` digits of the positive finite x, rounded half to even, into digits[]
 * (at least precision + 1 bytes, precision at most 40); returns the power of ten of the first,
 * or QDDEBUG_UNWRITABLE_ when the buffer cannot hold the exact value. */
enum { QDDEBUG_UNWRITABLE_ = -100000 };
QDDEBUG_HELPER_ int qddebug_float_digits(long double x, int precision, char* digits,
                                         qddebug_number* n) {
    unsigned groups[12];
    const int window = (precision + 3) / 4 + 2;
    int binary = qddebug_number_of_float(n, x), tenths = 0, kept = 0, all = 0, length = 0;
    int sticky = 0, up, i;
    /* x = n * 2^binary: a power above 1 multiplies n, one below makes x = n * 5^k / 10^k. */
    for (; binary > 0; binary -= binary < 15 ? binary : 15)
        if (!qddebug_number_mul(n, 1u << (binary < 15 ? binary : 15), 0))
            return QDDEBUG_UNWRITABLE_;
    if (binary < 0) {
        tenths = -binary;
        if (!qddebug_number_mul_five(n, tenths)) return QDDEBUG_UNWRITABLE_;
    }
    /* Groups of four digits from the last: the first `window` are kept, the others only tell
     * whether a digit below them is not zero. */
    while (n->count > 0) {
        const unsigned group = qddebug_number_div(n, 10000);
        if (kept == window) {
            sticky |= groups[0] != 0;
            for (i = 1; i < kept; ++i) groups[i - 1] = groups[i];
            --kept;
        }
        groups[kept++] = group;
        ++all;
    }
    for (i = kept - 1; i >= 0; --i) {
        unsigned unit = 1000;
        if (i == kept - 1)
            while (unit > groups[i]) unit /= 10;
        for (; unit > 0; unit /= 10)
            digits[length++] = QDDEBUG_CAST_(char, '0' + groups[i] / unit % 10);
    }
    for (i = precision + 1; i < length; ++i) sticky |= digits[i] != '0';
    /* The first digit stands for 10^(every digit but one, less the tenths). */
    all = length + 4 * (all - kept) - 1 - tenths;
    while (length <= precision) digits[length++] = '0';
    up = digits[precision] > '5' ||
         (digits[precision] == '5' && (sticky || (digits[precision - 1] - '0') % 2 == 1));
    for (i = precision - 1; up && i >= 0; --i) {
        up = digits[i] == '9';
        digits[i] = up ? '0' : QDDEBUG_CAST_(char, digits[i] + 1);
    }
    if (up) {
        digits[0] = '1';
        ++all;
    }
    return all;
}

/* printf's "%.*g" of value with `precision` significant digits, limbs the buffer for its exact
 * value. */
QDDEBUG_HELPER_ void qddebug_text_float(qddebug_text* t, long double value, int precision,
                                        unsigned short* limbs, int capacity) {
    char digits[52];
    qddebug_number n;
    int exponent, last, i;
    if (!(value <= value)) {
        qddebug_text_add(t, "nan");
        return;
    }
    /* -0 is told from 0 by the sign of its reciprocal. */
    if (value < 0 || (!(value > 0) && 1.0L / value < 0)) {
        qddebug_text_put(t, '-');
        value = -value;
    }
    if (value > LDBL_MAX) {
        qddebug_text_add(t, "inf");
        return;
    }
    if (!(value > 0)) {
        qddebug_text_put(t, '0');
        return;
    }
    n.limbs = limbs;
    n.capacity = capacity;
    exponent = qddebug_float_digits(value, precision, digits, &n);
    if (exponent == QDDEBUG_UNWRITABLE_) {
        qddebug_text_add(t, "(unwritable)");
        return;
    }
    last = precision - 1;
    while (last > 0 && digits[last] == '0') --last;
    if (exponent < -4 || exponent >= precision) {
        qddebug_text_put(t, digits[0]);
        if (last > 0) qddebug_text_put(t, '.');
        for (i = 1; i <= last; ++i) qddebug_text_put(t, digits[i]);
        qddebug_text_add(t, exponent < 0 ? "e-" : "e+");
        if (exponent < 0) exponent = -exponent;
        if (exponent < 10) qddebug_text_put(t, '0');
        qddebug_text_unsigned(t, QDDEBUG_CAST_(unsigned long long, exponent));
    } else if (exponent >= 0) {
        for (i = 0; i <= exponent; ++i) qddebug_text_put(t, digits[i]);
        if (last > exponent) qddebug_text_put(t, '.');
        for (; i <= last; ++i) qddebug_text_put(t, digits[i]);
    } else {
        qddebug_text_add(t, "0.");
        for (i = exponent + 1; i < 0; ++i) qddebug_text_put(t, '0');
        for (i = 0; i <= last; ++i) qddebug_text_put(t, digits[i]);
    }
}

QDDEBUG_HELPER_ void qddebug_text_double(qddebug_text* t, long double value, int precision) {
    unsigned short limbs[QDDEBUG_LIMBS_(DBL_MANT_DIG, DBL_MIN_EXP, DBL_MAX_EXP)];
    qddebug_text_float(t, value, precision, limbs,
                       QDDEBUG_CAST_(int, sizeof limbs / sizeof limbs[0]));
}

QDDEBUG_HELPER_ void qddebug_text_long_double(qddebug_text* t, long double value) {
    unsigned short limbs[QDDEBUG_LIMBS_(LDBL_MANT_DIG, LDBL_MIN_EXP, LDBL_MAX_EXP)];
    qddebug_text_float(t, value, QDDEBUG_DIGITS_(LDBL_MANT_DIG), limbs,
                       QDDEBUG_CAST_(int, sizeof limbs / sizeof limbs[0]));
}

/* ---- Messages ---------------------------------------------------------------------------------
 */

QDDEBUG_COLD_BEGIN_
QDDEBUG_COLD_HELPER_ QDDEBUG_MESSAGE_FORMAT_(4, 5) void qddebug_fail_message(
    const char* file, int line, const char* condition, const char* format, ...) {
    qddebug_text t;
    qddebug_text_start(&t, condition);
    qddebug_text_add(&t, ": ");
#ifdef QDDEBUG_HAS_STDIO_
    {
        va_list args;
        va_start(args, format);
        vsnprintf(t.bytes + t.length, QDDEBUG_TEXT_SIZE_ - t.length, format, args);
        va_end(args);
        /* Some runtimes leave a cut text unterminated. */
        t.bytes[QDDEBUG_TEXT_SIZE_ - 1] = '\0';
    }
#else
    /* No C library to format with: the format as written. */
    qddebug_text_add(&t, format);
#endif
    QDDebugLine(file, line, t.bytes, KIND_ASSERT);
}
QDDEBUG_COLD_END_

#ifndef __cplusplus

/* ---- C: each operand as a value, and the comparison the language makes of the two --------- */

enum { qddebug_op_Eq, qddebug_op_Ne, qddebug_op_Lt, qddebug_op_Le, qddebug_op_Gt, qddebug_op_Ge };

/* Whether floating point is evaluated in a format wider than its type (the x87). */
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD > 0
#define QDDEBUG_WIDE_EVALUATION_ 1
#else
#define QDDEBUG_WIDE_EVALUATION_ 0
#endif

/* How the language compares a value (kind, size) and how it is written (shown). */
enum { QDDEBUG_SIGNED_ = 1, QDDEBUG_UNSIGNED_, QDDEBUG_FLOATING_, QDDEBUG_ADDRESS_ };
enum { QDDEBUG_NUMBER_, QDDEBUG_CHAR_, QDDEBUG_BOOL_, QDDEBUG_STRING_, QDDEBUG_POINTER_ };

typedef struct qddebug_value {
    int kind;
    int size; /* integers: bytes of the promoted type; floating: 1 float, 2 double, 3 long double */
    int shown;
    union {
        long long s;
        unsigned long long u; /* also the address of a pointer or a string */
    } v;
    long double f;
} qddebug_value;

QDDEBUG_HOT_HELPER_ qddebug_value qddebug_value_of(int kind, int size, int shown) {
    qddebug_value value;
    value.kind = kind;
    value.size = size;
    value.shown = shown;
    value.v.u = 0;
    value.f = 0;
    return value;
}

QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_signed(long long x, int size) {
    qddebug_value value = qddebug_value_of(QDDEBUG_SIGNED_, size, QDDEBUG_NUMBER_);
    value.v.s = x;
    return value;
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_unsigned(unsigned long long x, int size) {
    qddebug_value value = qddebug_value_of(QDDEBUG_UNSIGNED_, size, QDDEBUG_NUMBER_);
    value.v.u = x;
    return value;
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_floating(long double x, int rank) {
    qddebug_value value = qddebug_value_of(QDDEBUG_FLOATING_, rank, QDDEBUG_NUMBER_);
    value.f = x;
    return value;
}
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
/* C11: the operand's own type chooses. Types below int compare as the int they promote to. */
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_bool(_Bool x) {
    qddebug_value value = qddebug_value_of(QDDEBUG_SIGNED_, sizeof(int), QDDEBUG_BOOL_);
    value.v.s = x;
    return value;
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_char(char x) {
    qddebug_value value = qddebug_value_of(QDDEBUG_SIGNED_, sizeof(int), QDDEBUG_CHAR_);
    value.v.s = x;
    return value;
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_int(int x) { return qddebug_of_signed(x, sizeof x); }
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_long(long x) { return qddebug_of_signed(x, sizeof x); }
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_llong(long long x) {
    return qddebug_of_signed(x, sizeof x);
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_uint(unsigned x) {
    return qddebug_of_unsigned(x, sizeof x);
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_ulong(unsigned long x) {
    return qddebug_of_unsigned(x, sizeof x);
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_ullong(unsigned long long x) {
    return qddebug_of_unsigned(x, sizeof x);
}
/* Where the evaluation format is wider than the type (FLT_EVAL_METHOD 1 or 2, the x87), a float
 * or double arrives as a long double, so that the value keeps the precision the operator sees. */
#if QDDEBUG_WIDE_EVALUATION_
typedef long double qddebug_float_arg;
typedef long double qddebug_double_arg;
#else
typedef float qddebug_float_arg;
typedef double qddebug_double_arg;
#endif
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_float(qddebug_float_arg x) {
    return qddebug_of_floating((long double)x, 1);
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_double(qddebug_double_arg x) {
    return qddebug_of_floating((long double)x, 2);
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_ldouble(long double x) {
    return qddebug_of_floating(x, 3);
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_text(const char* x) {
    qddebug_value value = qddebug_value_of(QDDEBUG_ADDRESS_, sizeof x, QDDEBUG_STRING_);
    value.v.u = (uintptr_t)x;
    return value;
}
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_pointer(const volatile void* x) {
    qddebug_value value = qddebug_value_of(QDDEBUG_ADDRESS_, sizeof x, QDDEBUG_POINTER_);
    value.v.u = (uintptr_t)x;
    return value;
}

#define QDDEBUG_VALUE_(x) \
    _Generic((x),                                                                          \
        _Bool: qddebug_of_bool,                                                            \
        char: qddebug_of_char,                                                             \
        signed char: qddebug_of_int,                                                       \
        unsigned char: qddebug_of_int,                                                     \
        short: qddebug_of_int,                                                             \
        unsigned short: qddebug_of_int,                                                    \
        int: qddebug_of_int,                                                               \
        long: qddebug_of_long,                                                             \
        long long: qddebug_of_llong,                                                       \
        unsigned: qddebug_of_uint,                                                         \
        unsigned long: qddebug_of_ulong,                                                   \
        unsigned long long: qddebug_of_ullong,                                             \
        float: qddebug_of_float,                                                           \
        double: qddebug_of_double,                                                         \
        long double: qddebug_of_ldouble,                                                   \
        char*: qddebug_of_text,                                                            \
        const char*: qddebug_of_text,                                                      \
        default: qddebug_of_pointer)(x)
#else
/* C99: integers and floating point, told apart without evaluating the operand: `1 ? 0 : (x)`
 * has the promoted type of x and never evaluates it. Only one of the two conversions of x is
 * evaluated; an integer travels as its bits, which hold every value of every integer type. */
QDDEBUG_HOT_HELPER_ qddebug_value qddebug_of_integer(unsigned long long bits, int isSigned,
                                                     int size) {
    return isSigned ? qddebug_of_signed((long long)bits, size) : qddebug_of_unsigned(bits, size);
}

#define QDDEBUG_IS_FLOATING_(x) (((1 ? 0 : (x)) + 1) / 2 > 0)
#define QDDEBUG_IS_SIGNED_(x) ((1 ? 0 : (x)) - 1 < 1)
#define QDDEBUG_SIZE_(x) ((int)sizeof(1 ? 0 : (x)))
#define QDDEBUG_VALUE_(x)                                                                  \
    (QDDEBUG_IS_FLOATING_(x)                                                               \
         ? qddebug_of_floating((long double)(x), QDDEBUG_SIZE_(x) == sizeof(float)    ? 1  \
                                                 : QDDEBUG_SIZE_(x) == sizeof(double) ? 2  \
                                                                                      : 3) \
         : qddebug_of_integer((unsigned long long)(x), QDDEBUG_IS_SIGNED_(x), QDDEBUG_SIZE_(x)))
#endif

/* The usual arithmetic conversions, as the language makes them for the operator: floating
 * point if either is, the wider floating type; otherwise unsigned if the unsigned operand is at
 * least as wide as the signed one, which then wraps; pointers as addresses. Where floating point
 * is evaluated in a wider format (FLT_EVAL_METHOD 1 or 2, the x87) the floating values keep what
 * the operator sees of them, and an integer converted in C11 keeps the wider format too, where
 * C99's conversion rounds to the type. */
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && defined(FLT_EVAL_METHOD) && \
    FLT_EVAL_METHOD == 2
#define QDDEBUG_EVALUATED_(rank) 3
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && defined(FLT_EVAL_METHOD) && \
    FLT_EVAL_METHOD == 1
#define QDDEBUG_EVALUATED_(rank) ((rank) < 2 ? 2 : (rank))
#else
#define QDDEBUG_EVALUATED_(rank) (rank)
#endif
QDDEBUG_HOT_HELPER_ long double qddebug_as_floating(qddebug_value x, int rank) {
    if (x.kind == QDDEBUG_FLOATING_) return x.f;
    /* Each conversion rounds to its own type first, as the operator's would. */
    if (x.kind == QDDEBUG_SIGNED_)
        return rank == 1   ? (long double)(float)x.v.s
               : rank == 2 ? (long double)(double)x.v.s
                           : (long double)x.v.s;
    return rank == 1   ? (long double)(float)x.v.u
           : rank == 2 ? (long double)(double)x.v.u
                       : (long double)x.v.u;
}

QDDEBUG_HOT_HELPER_ unsigned long long qddebug_as_unsigned(qddebug_value x, int size) {
    const unsigned long long bits = x.kind == QDDEBUG_SIGNED_ ? (unsigned long long)x.v.s : x.v.u;
    return size >= 8 ? bits : size == 4 ? bits & 0xffffffffu : bits & 0xffffu;
}

QDDEBUG_HOT_HELPER_ unsigned long long qddebug_as_address(qddebug_value x) {
    return x.kind == QDDEBUG_ADDRESS_ ? x.v.u : qddebug_as_unsigned(x, 8);
}

#define QDDEBUG_ORDER_(x, y) ((x) < (y) ? -1 : (x) > (y) ? 1 : (x) <= (y) ? 0 : 2)

/* -1, 0 or 1 as a is below, equal to or above b; 2 when they are unordered (a NaN). */
QDDEBUG_HOT_HELPER_ int qddebug_order(qddebug_value a, qddebug_value b) {
    if (a.kind == QDDEBUG_FLOATING_ || b.kind == QDDEBUG_FLOATING_) {
        const int rank =
            QDDEBUG_EVALUATED_(a.kind != QDDEBUG_FLOATING_                      ? b.size
                               : b.kind != QDDEBUG_FLOATING_ || a.size > b.size ? a.size
                                                                                : b.size);
        const long double x = qddebug_as_floating(a, rank), y = qddebug_as_floating(b, rank);
        return QDDEBUG_ORDER_(x, y);
    }
    if (a.kind == QDDEBUG_ADDRESS_ || b.kind == QDDEBUG_ADDRESS_) {
        const unsigned long long x = qddebug_as_address(a), y = qddebug_as_address(b);
        return QDDEBUG_ORDER_(x, y);
    }
    {
        const int unsignedSize =
            a.kind == QDDEBUG_UNSIGNED_
                ? (b.kind == QDDEBUG_UNSIGNED_ && b.size > a.size ? b.size : a.size)
            : b.kind == QDDEBUG_UNSIGNED_ ? b.size
                                          : 0;
        const int signedSize =
            a.kind == QDDEBUG_SIGNED_
                ? (b.kind == QDDEBUG_SIGNED_ && b.size > a.size ? b.size : a.size)
            : b.kind == QDDEBUG_SIGNED_ ? b.size
                                        : 0;
        if (unsignedSize != 0 && unsignedSize >= signedSize) {
            const unsigned long long x = qddebug_as_unsigned(a, unsignedSize);
            const unsigned long long y = qddebug_as_unsigned(b, unsignedSize);
            return QDDEBUG_ORDER_(x, y);
        } else {
            const long long x = a.kind == QDDEBUG_SIGNED_ ? a.v.s : (long long)a.v.u;
            const long long y = b.kind == QDDEBUG_SIGNED_ ? b.v.s : (long long)b.v.u;
            return QDDEBUG_ORDER_(x, y);
        }
    }
}

QDDEBUG_HOT_HELPER_ int qddebug_holds(int op, int order) {
    switch (op) {
        case qddebug_op_Eq: return order == 0;
        case qddebug_op_Ne: return order != 0;
        case qddebug_op_Lt: return order == -1;
        case qddebug_op_Le: return order == -1 || order == 0;
        case qddebug_op_Gt: return order == 1;
        default: return order == 1 || order == 0;
    }
}

QDDEBUG_HELPER_ void qddebug_text_value(qddebug_text* t, const qddebug_value* x) {
    if (x->shown == QDDEBUG_BOOL_) {
        qddebug_text_add(t, x->v.s ? "true" : "false");
    } else if (x->shown == QDDEBUG_CHAR_) {
        qddebug_text_char(t, (char)x->v.s);
    } else if (x->shown == QDDEBUG_STRING_ || x->shown == QDDEBUG_POINTER_) {
        if (x->v.u == 0)
            qddebug_text_add(t, "NULL");
        else if (x->shown == QDDEBUG_STRING_)
            qddebug_text_quoted(t, (const char*)(uintptr_t)x->v.u, ~0ull, 1);
        else
            qddebug_text_hex(t, x->v.u);
    } else if (x->kind == QDDEBUG_SIGNED_) {
        qddebug_text_signed(t, x->v.s);
    } else if (x->kind == QDDEBUG_UNSIGNED_) {
        qddebug_text_unsigned(t, x->v.u);
    } else if (x->size == 3) {
        qddebug_text_long_double(t, x->f);
    } else {
        qddebug_text_double(
            t, x->f, x->size == 1 ? QDDEBUG_DIGITS_(FLT_MANT_DIG) : QDDEBUG_DIGITS_(DBL_MANT_DIG));
    }
}

/* The values travel to the cold path as scalars, so that the enabled path keeps them in
 * registers and needs no frame of its own: the kinds, sizes and shown of both packed in one
 * int, and the bits of each; floating values only where an operand is floating point, as
 * doubles where that holds them exactly (a long double may have to go through memory). */
QDDEBUG_HOT_HELPER_ int qddebug_pack(qddebug_value a, qddebug_value b) {
    return (a.kind | a.size << 4 | a.shown << 8) | (b.kind | b.size << 4 | b.shown << 8) << 12;
}

QDDEBUG_HELPER_ void qddebug_text_packed(qddebug_text* t, int packed, unsigned long long bits,
                                         long double f) {
    qddebug_value x = qddebug_value_of(packed & 15, (packed >> 4) & 15, (packed >> 8) & 15);
    x.v.u = bits;
    x.f = f;
    qddebug_text_value(t, &x);
}

QDDEBUG_HELPER_ void qddebug_report_values(const char* file, int line, const char* text, int packed,
                                           unsigned long long bitsA, unsigned long long bitsB,
                                           long double floatA, long double floatB) {
    qddebug_text t;
    qddebug_text_start(&t, text);
    qddebug_text_add(&t, " (");
    qddebug_text_packed(&t, packed & 0xfff, bitsA, floatA);
    qddebug_text_add(&t, " vs ");
    qddebug_text_packed(&t, packed >> 12, bitsB, floatB);
    qddebug_text_add(&t, ")");
    QDDebugLine(file, line, t.bytes, KIND_ASSERT);
}

QDDEBUG_COLD_BEGIN_
QDDEBUG_COLD_HELPER_ void qddebug_fail_values(const char* file, int line, const char* text,
                                              int packed, unsigned long long bitsA,
                                              unsigned long long bitsB) {
    qddebug_report_values(file, line, text, packed, bitsA, bitsB, 0, 0);
}

QDDEBUG_COLD_HELPER_ void qddebug_fail_double(const char* file, int line, const char* text,
                                              int packed, unsigned long long bitsA,
                                              unsigned long long bitsB, double floatA,
                                              double floatB) {
    qddebug_report_values(file, line, text, packed, bitsA, bitsB, (long double)floatA,
                          (long double)floatB);
}

QDDEBUG_COLD_HELPER_ void qddebug_fail_floating(const char* file, int line, const char* text,
                                                int packed, unsigned long long bitsA,
                                                unsigned long long bitsB, long double floatA,
                                                long double floatB) {
    qddebug_report_values(file, line, text, packed, bitsA, bitsB, floatA, floatB);
}
QDDEBUG_COLD_END_

QDDEBUG_HOT_HELPER_ void qddebug_check(const char* file, int line, const char* text, int op,
                                       qddebug_value a, qddebug_value b) {
    if (QDDEBUG_UNLIKELY(!qddebug_holds(op, qddebug_order(a, b)))) {
        if (a.kind != QDDEBUG_FLOATING_ && b.kind != QDDEBUG_FLOATING_)
            qddebug_fail_values(file, line, text, qddebug_pack(a, b), a.v.u, b.v.u);
        else if (!QDDEBUG_WIDE_EVALUATION_ && (a.kind != QDDEBUG_FLOATING_ || a.size < 3) &&
                 (b.kind != QDDEBUG_FLOATING_ || b.size < 3))
            qddebug_fail_double(file, line, text, qddebug_pack(a, b), a.v.u, b.v.u, (double)a.f,
                                (double)b.f);
        else
            qddebug_fail_floating(file, line, text, qddebug_pack(a, b), a.v.u, b.v.u, a.f, b.f);
    }
}

#define QDDEBUG_COMPARE_(op, code, a, b, text)                                            \
    (QDDEBUG_UNLIKELY(g_bQDDebugEnable)                                                   \
         ? (g_bQDDebugEnable ? qddebug_check(__FILE__, __LINE__, text, qddebug_op_##code, \
                                             QDDEBUG_VALUE_(a), QDDEBUG_VALUE_(b))        \
                             : (void)((a)op(b)))                                          \
         : (void)0)

#else /* __cplusplus */

/* ---- C++: the operands compared as they are, then written by their types ------------------- */

}  // namespace qddebug_detail

#ifdef QDDEBUG_HAS_OSTREAM_
#include <exception>
#include <ostream>
#include <string>
#if __cplusplus >= 201703L && defined(__has_include)
#if __has_include(<string_view>)
#include <string_view>
#define QDDEBUG_HAS_STRING_VIEW_ 1
#endif
#endif
#endif

namespace qddebug_detail {

/* The comparison that decides. The compiler's warnings about it are given where the macro is
 * used, on the operator as written there, not a second time here. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wfloat-equal"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wenum-compare"
#elif defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4018 4389 4805)
#endif
struct OpEq {
    template <class A, class B>
    static bool Holds(const A& a, const B& b) {
        return static_cast<bool>(a == b);
    }
};
struct OpNe {
    template <class A, class B>
    static bool Holds(const A& a, const B& b) {
        return static_cast<bool>(a != b);
    }
};
struct OpLt {
    template <class A, class B>
    static bool Holds(const A& a, const B& b) {
        return static_cast<bool>(a < b);
    }
};
struct OpLe {
    template <class A, class B>
    static bool Holds(const A& a, const B& b) {
        return static_cast<bool>(a <= b);
    }
};
struct OpGt {
    template <class A, class B>
    static bool Holds(const A& a, const B& b) {
        return static_cast<bool>(a > b);
    }
};
struct OpGe {
    template <class A, class B>
    static bool Holds(const A& a, const B& b) {
        return static_cast<bool>(a >= b);
    }
};
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#elif defined(_MSC_VER)
#pragma warning(pop)
#endif

/* How a value of type T is written. */
enum {
    kPlaceholder,
    kBool,
    kChar,
    kSigned,
    kUnsigned,
    kFloat,
    kDouble,
    kLongDouble,
    kString,
    kCharArray,
    kPointer,
    kArray,
    kNull,
    kEnum,
    kStream,
    kStdString
};

#ifdef QDDEBUG_HAS_OSTREAM_
template <class T>
T&& Declval();
template <class T>
struct Printable {
    template <class U>
    static char Test(decltype(static_cast<void>(Declval<std::ostream&>() << Declval<const U&>()),
                              0)*);
    template <class U>
    static long Test(...);
    static const bool value = sizeof(Test<T>(nullptr)) == 1;
};
#else
template <class T>
struct Printable {
    static const bool value = false;
};
#endif

template <class T>
struct Kind {
    static const int value = Printable<T>::value ? kStream : __is_enum(T) ? kEnum : kPlaceholder;
};
template <int K>
struct KindIs {
    static const int value = K;
};
template <>
struct Kind<bool> : KindIs<kBool> {};
template <>
struct Kind<char> : KindIs<kChar> {};
template <>
struct Kind<signed char> : KindIs<kSigned> {};
template <>
struct Kind<unsigned char> : KindIs<kSigned> {};
template <>
struct Kind<short> : KindIs<kSigned> {};
template <>
struct Kind<unsigned short> : KindIs<kSigned> {};
template <>
struct Kind<int> : KindIs<kSigned> {};
template <>
struct Kind<long> : KindIs<kSigned> {};
template <>
struct Kind<long long> : KindIs<kSigned> {};
template <>
struct Kind<wchar_t> : KindIs<kSigned> {};
template <>
struct Kind<char16_t> : KindIs<kSigned> {};
template <>
struct Kind<char32_t> : KindIs<kSigned> {};
#if defined(__cpp_char8_t)
template <>
struct Kind<char8_t> : KindIs<kSigned> {};
#endif
template <>
struct Kind<unsigned> : KindIs<kUnsigned> {};
template <>
struct Kind<unsigned long> : KindIs<kUnsigned> {};
template <>
struct Kind<unsigned long long> : KindIs<kUnsigned> {};
template <>
struct Kind<float> : KindIs<kFloat> {};
template <>
struct Kind<double> : KindIs<kDouble> {};
template <>
struct Kind<long double> : KindIs<kLongDouble> {};
template <>
struct Kind<char*> : KindIs<kString> {};
template <>
struct Kind<const char*> : KindIs<kString> {};
template <decltype(sizeof(0)) N>
struct Kind<char[N]> : KindIs<kCharArray> {};
template <class T>
struct Kind<T*> : KindIs<kPointer> {};
template <class T, decltype(sizeof(0)) N>
struct Kind<T[N]> : KindIs<kArray> {};
template <class M, class C>
struct Kind<M C::*> : KindIs<kPlaceholder> {};
template <>
struct Kind<decltype(nullptr)> : KindIs<kNull> {};
#ifdef QDDEBUG_HAS_OSTREAM_
template <class Traits, class Allocator>
struct Kind<std::basic_string<char, Traits, Allocator> > : KindIs<kStdString> {};
#ifdef QDDEBUG_HAS_STRING_VIEW_
template <class Traits>
struct Kind<std::basic_string_view<char, Traits> > : KindIs<kStdString> {};
#endif
#endif

template <int K>
struct Tag {};

template <class T>
void Show(qddebug_text* t, const T& value);

template <class T>
void ShowAs(qddebug_text* t, const T&, Tag<kPlaceholder>) {
    qddebug_text_put(t, '<');
    qddebug_text_unsigned(t, sizeof(T));
    qddebug_text_add(t, "-byte object>");
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kBool>) {
    qddebug_text_add(t, value ? "true" : "false");
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kChar>) {
    qddebug_text_char(t, value);
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kSigned>) {
    qddebug_text_signed(t, static_cast<long long>(value));
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kUnsigned>) {
    qddebug_text_unsigned(t, static_cast<unsigned long long>(value));
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kFloat>) {
    qddebug_text_double(t, static_cast<long double>(value), QDDEBUG_DIGITS_(FLT_MANT_DIG));
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kDouble>) {
    qddebug_text_double(t, static_cast<long double>(value), QDDEBUG_DIGITS_(DBL_MANT_DIG));
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kLongDouble>) {
    qddebug_text_long_double(t, value);
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kString>) {
    if (value == nullptr)
        qddebug_text_add(t, "nullptr");
    else
        qddebug_text_quoted(t, value, ~0ull, 1);
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kCharArray>) {
    qddebug_text_quoted(t, value, sizeof(T), 1);
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kPointer>) {
    if (value == nullptr)
        qddebug_text_add(t, "nullptr");
    else
        qddebug_text_hex(t, reinterpret_cast<unsigned long long>(value));
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kArray>) {
    qddebug_text_hex(t, reinterpret_cast<unsigned long long>(&value[0]));
}
template <class T>
void ShowAs(qddebug_text* t, const T&, Tag<kNull>) {
    qddebug_text_add(t, "nullptr");
}
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kEnum>) {
    Show(t, static_cast<__underlying_type(T)>(value));
}
#ifdef QDDEBUG_HAS_OSTREAM_
template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kStdString>) {
    qddebug_text_quoted(t, value.data(), value.size(), 0);
}

/* The stream of a class type's operator<<, written into the text; it stops where the text is
 * full. */
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(qddebug_text* t) : text_(t) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (qddebug_text_full(text_)) return traits_type::eof();
        qddebug_text_escaped(text_, traits_type::to_char_type(c), '\0');
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize i = 0;
        for (; i < n && !qddebug_text_full(text_); ++i) qddebug_text_escaped(text_, s[i], '\0');
        return i;
    }

private:
    qddebug_text* text_;
};

template <class T>
void ShowAs(qddebug_text* t, const T& value, Tag<kStream>) {
    TextBuffer buffer(t);
    std::ostream stream(&buffer);
    stream.imbue(std::locale::classic());
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
    try {
        stream << value;
    } catch (const std::exception&) {
        qddebug_text_add(t, "<operator<< threw>");
    }
#else
    stream << value;
#endif
}
#endif

template <class T>
void Show(qddebug_text* t, const T& value) {
    ShowAs(t, value, Tag<Kind<T>::value>());
}

/* Values of scalar types travel to the cold path by value, so that the enabled path keeps them
 * in registers; others by reference. */
template <bool ByValue, class T>
struct ParamOf {
    typedef T type;
};
template <class T>
struct ParamOf<false, T> {
    typedef const T& type;
};
template <class T>
struct Param : ParamOf<Kind<T>::value != kPlaceholder && Kind<T>::value != kStream &&
                           Kind<T>::value != kStdString && Kind<T>::value != kCharArray &&
                           Kind<T>::value != kArray,
                       T> {};

template <class A, class B>
QDDEBUG_COLD_HELPER_ void FailValues(const char* file, int line, const char* text,
                                     typename Param<A>::type a, typename Param<B>::type b) {
    qddebug_text t;
    qddebug_text_start(&t, text);
    qddebug_text_add(&t, " (");
    Show(&t, a);
    qddebug_text_add(&t, " vs ");
    Show(&t, b);
    qddebug_text_add(&t, ")");
    QDDebugLine(file, line, t.bytes, KIND_ASSERT);
}

template <class Op, class A, class B>
inline void Check(const char* file, int line, const char* text, const A& a, const B& b) {
    if (QDDEBUG_UNLIKELY(!Op::Holds(a, b))) FailValues<A, B>(file, line, text, a, b);
}

}  // namespace qddebug_detail

#define QDDEBUG_COMPARE_(op, code, a, b, text)                                       \
    (QDDEBUG_UNLIKELY(g_bQDDebugEnable)                                              \
         ? (g_bQDDebugEnable ? ::qddebug_detail::Check< ::qddebug_detail::Op##code>( \
                                   __FILE__, __LINE__, text, (a), (b))               \
                             : (void)((a)op(b)))                                     \
         : (void)0)

#endif /* __cplusplus */

#endif /* QDDEBUGAPI_H */
