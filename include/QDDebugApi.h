/*
 * QDDebugApi: in-process diagnostics for desktop applications.
 *
 * Client code reports failed assertions, critical errors and traces; the profile
 * QDDIAGNOSTIC.INI beside the executable decides whether each one is logged to
 * QDDIAGNOSTIC.TXT, shown in an Abort/Retry/Ignore dialog, handed to the host application's
 * notification engine, or dropped. Usable from C99 and C++11 or later.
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
 * Client macros. Each tests g_bQDDebugEnable first, so a disabled engine costs one byte load
 * and no call.
 *
 *   QD_ASSERT(count > 0);               reports "count > 0" with this file and line
 *   QD_CRITICAL("config missing");      a critical error: shown even in log mode
 *   QD_TRACE("loaded %d items", n);     a formatted trace with this file and line
 */
#define QD_ASSERT(expr)                                          \
    do {                                                         \
        if (QDDEBUG_UNLIKELY(g_bQDDebugEnable) && !(expr))       \
            QDDebugLine(__FILE__, __LINE__, #expr, KIND_ASSERT); \
    } while (0)

#define QD_CRITICAL(text)                                           \
    do {                                                            \
        if (QDDEBUG_UNLIKELY(g_bQDDebugEnable))                     \
            QDDebugLine(__FILE__, __LINE__, (text), KIND_CRITICAL); \
    } while (0)

#define QD_TRACE(...)                                                                            \
    do {                                                                                         \
        if (QDDEBUG_UNLIKELY(g_bQDDebugEnable)) QDDebugTraceEx(__FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

#endif /* QDDEBUGAPI_H */
