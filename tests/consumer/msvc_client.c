/*
 * A client built the platform compiler's way: C for the MSVC ABI (clang for
 * i686-pc-windows-msvc), linked by lld-link at its default settings, /SAFESEH included, against
 * QDDebugApi.lib and a kernel32 import library, without a C runtime: it has its own entry point,
 * declares the few kernel32 functions it uses and is linked with msvc_runtime.c, what the
 * runtime would define. It enables the engine in log mode, reads g_bQDDebugEnable through the
 * import, reports an assertion, comparisons of the C11 kinds with their values, a message, and
 * traces in the platform runtime's formats (a long double that is a double, a three-digit
 * exponent, %I64d) and a text of two lines, then checks the count and the whole log byte for
 * byte, every line end CR LF. With no C library to format with, the header writes the values
 * itself and a message's format as it stands.
 */
#include <QDDebugApi.h>

/* kernel32, declared here: the platform's SDK headers are not part of this build. */
typedef void* Handle;
__declspec(dllimport) Handle
    __stdcall CreateFileA(const char* name, unsigned long access, unsigned long share,
                          void* security, unsigned long disposition, unsigned long flags,
                          Handle templateFile);
__declspec(dllimport) int __stdcall ReadFile(Handle file, void* buf, unsigned long size,
                                             unsigned long* read, void* overlapped);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* buf, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) int __stdcall CloseHandle(Handle object);
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

#define GENERIC_READ 0x80000000ul
#define FILE_SHARE_READ_WRITE 3ul
#define OPEN_EXISTING 3ul
#define STD_OUTPUT_HANDLE ((unsigned long)-11)
#define INVALID_HANDLE ((Handle)(long)-1)

/* ---- Texts without a C runtime -------------------------------------------------------------- */

enum { kTextSize = 8192 };
typedef struct {
    char bytes[kTextSize];
    unsigned long length;
} Text;

static void Add(Text* t, const char* s) {
    while (*s != '\0' && t->length < kTextSize - 1) t->bytes[t->length++] = *s++;
    t->bytes[t->length] = '\0';
}

/* A decimal number, right-aligned in at least width characters. */
static void AddNumber(Text* t, int value, int width) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (width-- > n) Add(t, " ");
    while (n > 0 && t->length < kTextSize - 1) t->bytes[t->length++] = digits[--n];
    t->bytes[t->length] = '\0';
}

static void Print(const char* s) {
    unsigned long written, n = 0;
    while (s[n] != '\0') ++n;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s, n, &written, 0);
}

/* ---- The expected log ---------------------------------------------------------------------- */

/* Every '#' of the expected log stands for a digit of a date or time; nothing else has one. */
static Text expected;

static void ExpectHeader(void) {
    Add(&expected, "* Quadrel Diagnostic Log File *\r\n##/##/##   ##:##:##\r\n\r\n");
}

/* "MM/DD/YY HH:MM:SS KIND counter, path, line N. MESSAGE: text" and CR LF; the counter as the
 * log prints it, a blank and at least four characters. */
static void ExpectLine(const char* kind, int counter, int line, const char* text) {
    Add(&expected, "##/##/## ##:##:## ");
    Add(&expected, kind);
    Add(&expected, " ");
    AddNumber(&expected, counter, 4);
    Add(&expected, ", ");
    Add(&expected, __FILE__);
    Add(&expected, ", line ");
    AddNumber(&expected, line, 0);
    Add(&expected, ". MESSAGE: ");
    Add(&expected, text);
    Add(&expected, "\r\n");
}

static int Matches(const Text* log, const Text* pattern) {
    unsigned long i;
    if (log->length != pattern->length) return 0;
    for (i = 0; i < log->length; ++i) {
        const char want = pattern->bytes[i], got = log->bytes[i];
        if (want == '#' ? got < '0' || got > '9' : got != want) return 0;
    }
    return 1;
}

static int ReadLog(const char* path, Text* log) {
    unsigned long n = 0;
    Handle file;
    if (path == 0) return 0;
    file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ_WRITE, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE) return 0;
    if (!ReadFile(file, log->bytes, kTextSize - 1, &n, 0)) n = 0;
    CloseHandle(file);
    log->length = n;
    log->bytes[n] = '\0';
    return 1;
}

/* ---- The client ---------------------------------------------------------------------------- */

static Text logText;

static int Report(void) {
    int items = 7, line;
    double tenth = 0.1, fifth = 0.2, third = 0.3, sum;
    const char* name = "box";
    sum = tenth + fifth;
    if (!QDDebugInit(false) || g_bQDDebugEnable) return 0;
    QDDebugSetAssertMode(MODE_LOG);
    QDDebugSetEnable(true);
    if (!g_bQDDebugEnable) return 0;
    ExpectHeader();

    line = __LINE__ + 1;
    QD_ASSERT(items > 10);
    ExpectLine("ASSERT", 1, line, "items > 10");
    line = __LINE__ + 1;
    QD_ASSERT_EQ(items, 10);
    ExpectLine("ASSERT", 2, line, "items == 10 (7 vs 10)");
    line = __LINE__ + 1;
    QD_ASSERT_EQ(sum, third);
    ExpectLine("ASSERT", 3, line, "sum == third (0.30000000000000004 vs 0.29999999999999999)");
    line = __LINE__ + 1;
    QD_ASSERT_NE(name, name);
    ExpectLine("ASSERT", 4, line, "name != name (\"box\" vs \"box\")");
    line = __LINE__ + 1;
    QD_ASSERT_MSG(items > 10, "only %d items in the box", items);
    ExpectLine("ASSERT", 5, line, "items > 10: only %d items in the box");
    line = __LINE__ + 1;
    QD_TRACE("%Lf %d %s", (long double)1.5, items, "tail");
    ExpectLine("TRACE", 6, line, "1.500000 7 tail");
    line = __LINE__ + 1;
    QD_TRACE("%e", 1e10);
    ExpectLine("TRACE", 7, line, "1.000000e+010");
    line = __LINE__ + 1;
    QD_TRACE("%I64d", -5000000000LL);
    ExpectLine("TRACE", 8, line, "-5000000000");
    line = __LINE__ + 1;
    QD_TRACE("two\nlines");
    ExpectLine("TRACE", 9, line, "two\r\nlines");

    return QDDebugGetMessagesCount() == 9 && ReadLog(QDDebugGetLogFileName(), &logText) &&
           Matches(&logText, &expected);
}

void __cdecl Start(void) {
    const int ok = Report();
    /* An enabled profile shows a notice box at the next start: leave it disabled. */
    QDDebugSetEnable(false);
    if (ok) {
        Print("ok: the MSVC-ABI client's log is exact\r\n");
        ExitProcess(0);
    }
    Print("FAILED: the log is\r\n");
    Print(logText.bytes);
    Print("\r\nexpected ('#' a digit)\r\n");
    Print(expected.bytes);
    ExitProcess(1);
}
