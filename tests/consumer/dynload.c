/*
 * A Win32 client that links nothing of the library: it loads QDDebugApi.dll at run time and
 * calls its exports through GetProcAddress by their exported names. The fixed-argument
 * functions are __stdcall and exported decorated ("_Name@bytes of arguments"); the two
 * variadic traces are __cdecl and undecorated; g_bQDDebugEnable is a variable.
 */
#include <QDDebugApi.h> /* for the constants, and to check the pointer types below */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "log_check.h"

typedef bool(__stdcall* QDDebugInitFn)(bool restart);
typedef void(__stdcall* QDDebugLineFn)(const char* path, int line, const char* text, int kind);
typedef void(__cdecl* QDDebugTraceExFn)(const char* path, int line, const char* format, ...);
typedef void(__stdcall* QDDebugSetAssertModeFn)(int mode);
typedef void(__stdcall* QDDebugSetEnableFn)(bool enable);
typedef int(__stdcall* QDDebugGetMessagesCountFn)(void);
typedef const char*(__stdcall* QDDebugGetLogFileNameFn)(void);

/* Each pointer type must be the type of the header's declaration: comparing distinct pointer
 * types does not compile with -Werror. Unevaluated, so nothing is imported. */
#define QD_SAME_TYPE(type, function) ((void)sizeof((type)0 == &function))

/* Every export, by the name GetProcAddress takes. */
static const char* const kExports[] = {
    "_QDDebugInit@4",
    "_QDDebugLine@16",
    "_QDDebugLogLine@16",
    "QDDebugTrace",
    "QDDebugTraceEx",
    "_QDDebugGetAssertMode@0",
    "_QDDebugSetAssertMode@4",
    "_QDDebugGetEnable@0",
    "_QDDebugSetEnable@4",
    "_QDDebugGetTraceNotify@0",
    "_QDDebugSetTraceNotify@4",
    "_QDDebugGetLogFileName@0",
    "_QDDebugGetIniFileName@0",
    "_QDDebugGetMessagesCount@0",
    "_QDDebugIsLineEnable@8",
    "_QDDebugSetLineEnable@12",
    "_QDDebugIsLineForceToLog@8",
    "_QDDebugSetLineForceToLog@12",
    "g_bQDDebugEnable",
};

/* A FARPROC as the data pointer it is for a variable export. */
static void* DataOf(FARPROC proc) {
    void* data;
    memcpy(&data, &proc, sizeof data);
    return data;
}

int main(void) {
    HMODULE dll;
    size_t i;
    QDDebugInitFn init;
    QDDebugLineFn lineFn;
    QDDebugTraceExFn traceEx;
    QDDebugSetAssertModeFn setAssertMode;
    QDDebugSetEnableFn setEnable;
    QDDebugGetMessagesCountFn messagesCount;
    QDDebugGetLogFileNameFn logFileName;
    const bool* enabled;
    int assertLine, traceLine, ok;

    QD_SAME_TYPE(QDDebugInitFn, QDDebugInit);
    QD_SAME_TYPE(QDDebugLineFn, QDDebugLine);
    QD_SAME_TYPE(QDDebugTraceExFn, QDDebugTraceEx);
    QD_SAME_TYPE(QDDebugSetAssertModeFn, QDDebugSetAssertMode);
    QD_SAME_TYPE(QDDebugSetEnableFn, QDDebugSetEnable);
    QD_SAME_TYPE(QDDebugGetMessagesCountFn, QDDebugGetMessagesCount);
    QD_SAME_TYPE(QDDebugGetLogFileNameFn, QDDebugGetLogFileName);

    if (GetModuleHandleA("QDDebugApi.dll") != NULL) {
        fprintf(stderr, "QDDebugApi.dll is loaded before LoadLibrary: it was linked\n");
        return 1;
    }
    dll = LoadLibraryA("QDDebugApi.dll");
    if (dll == NULL) {
        fprintf(stderr, "LoadLibrary failed: %lu\n", GetLastError());
        return 1;
    }
    for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
        if (GetProcAddress(dll, kExports[i]) == NULL) {
            fprintf(stderr, "no export %s\n", kExports[i]);
            return 1;
        }
    }
    init = (QDDebugInitFn)(void (*)(void))GetProcAddress(dll, "_QDDebugInit@4");
    lineFn = (QDDebugLineFn)(void (*)(void))GetProcAddress(dll, "_QDDebugLine@16");
    traceEx = (QDDebugTraceExFn)(void (*)(void))GetProcAddress(dll, "QDDebugTraceEx");
    setAssertMode =
        (QDDebugSetAssertModeFn)(void (*)(void))GetProcAddress(dll, "_QDDebugSetAssertMode@4");
    setEnable = (QDDebugSetEnableFn)(void (*)(void))GetProcAddress(dll, "_QDDebugSetEnable@4");
    messagesCount = (QDDebugGetMessagesCountFn)(void (*)(void))GetProcAddress(
        dll, "_QDDebugGetMessagesCount@0");
    logFileName =
        (QDDebugGetLogFileNameFn)(void (*)(void))GetProcAddress(dll, "_QDDebugGetLogFileName@0");
    enabled = (const bool*)DataOf(GetProcAddress(dll, "g_bQDDebugEnable"));

    if (!init(false)) return 1;
    setAssertMode(MODE_LOG);
    setEnable(true);
    if (!*enabled) {
        fprintf(stderr, "g_bQDDebugEnable is false after QDDebugSetEnable(true)\n");
        return 1;
    }
    assertLine = __LINE__;
    lineFn(__FILE__, assertLine, "loaded by name", KIND_ASSERT);
    traceLine = __LINE__;
    traceEx(__FILE__, traceLine, "%d exports, %s", (int)i, "all found");

    ok = messagesCount() == 2 &&
         LogHasLine(logFileName(), "ASSERT", 1, __FILE__, assertLine, "loaded by name") &&
         LogHasLine(logFileName(), "TRACE", 2, __FILE__, traceLine, "19 exports, all found");
    setEnable(false);
    printf("%s: %s\n", ok ? "ok" : "FAILED", logFileName());
    FreeLibrary(dll);
    return ok ? 0 : 1;
}
