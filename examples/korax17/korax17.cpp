// The sample host module: journals each call of the five entries and the VARIANTs it was given.
#include "korax17.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
// oleauto.h needs the types of windows.h: a block of its own, so sorting keeps the order.
#include <oleauto.h>
using Variant = VARIANT;
using Bstr = BSTR;
static unsigned BstrLength(Bstr b) { return SysStringLen(b); }
static const unsigned kVtBstr = VT_BSTR;
static const unsigned kVtUi4 = VT_UI4;
#define KORAX_VT(v) ((v)->vt)
#define KORAX_UI4(v) ((v)->ulVal)
#define KORAX_BSTR(v) ((v)->bstrVal)
#else
#include <QDDebugApi/posix_host.h>
#include <pthread.h>
using Variant = qdVARIANT;
using Bstr = qdBSTR;
static unsigned BstrLength(Bstr b) { return qdSysStringLen(b); }
static const unsigned kVtBstr = qdVT_BSTR;
static const unsigned kVtUi4 = qdVT_UI4;
#define KORAX_VT(v) ((v)->vt)
#define KORAX_UI4(v) ((v)->u.ulVal)
#define KORAX_BSTR(v) ((v)->u.bstrVal)
#endif

namespace {

std::string g_journal;
void* g_app = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1234));
int g_windows95 = 0;
bool g_throw = false;
bool g_exitFromClose = false;
KoraxCallback g_callback = nullptr;
void* g_context = nullptr;

// A VARIANT as text: "UI4 7", "BSTR \"text\"" (non-ASCII units as \uXXXX), "BSTR null".
std::string Describe(const Variant* v) {
    if (v == nullptr) return "null";
    char buf[32];
    if (KORAX_VT(v) == kVtUi4) {
        std::snprintf(buf, sizeof buf, "UI4 %lu", static_cast<unsigned long>(KORAX_UI4(v)));
        return buf;
    }
    if (KORAX_VT(v) != kVtBstr) {
        std::snprintf(buf, sizeof buf, "VT %u", static_cast<unsigned>(KORAX_VT(v)));
        return buf;
    }
    Bstr b = KORAX_BSTR(v);
    if (b == nullptr) return "BSTR null";
    std::string out = "BSTR \"";
    for (unsigned i = 0; i < BstrLength(b); ++i) {
        unsigned c = static_cast<unsigned>(b[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        }
    }
    return out + "\"";
}

unsigned long Handle(void* app) {
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(app));
}

void Journal(const std::string& line) { g_journal += line + "\n"; }

// A host's C++ exception. On Win32 it is raised the way a host built with the platform's own
// compiler delivers one, as a structured exception with the C++ exception code, since a C++
// exception of one statically linked GCC module cannot unwind another module's frames.
[[noreturn]] void ThrowHostException() {
#ifdef _WIN32
    ULONG_PTR info[3] = {0x19930520, 0, 0};
    RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 3, info);
    std::abort();
#else
    throw std::runtime_error("host notification failed");
#endif
}

}  // namespace

extern "C" {

#ifndef KORAX_PARTIAL
KORAX_API void* AppGetCurrentApp(void) {
    Journal("AppGetCurrentApp");
    return g_app;
}

#endif

KORAX_API int AppRunningWindows95(void) {
    Journal("AppRunningWindows95");
    return g_windows95;
}

#ifndef KORAX_PARTIAL
KORAX_API void NotifyEngineOpenNotifyRecord(void* app, void* record) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "NotifyEngineOpenNotifyRecord(%lu, ", Handle(app));
    Journal(buf + Describe(static_cast<Variant*>(record)) + ")");
}

#endif

KORAX_API void NotifyEngineCloseNotifyRecord(void* app, int zero) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "NotifyEngineCloseNotifyRecord(%lu, %d)", Handle(app), zero);
    Journal(buf);
#ifndef _WIN32
    if (g_exitFromClose) pthread_exit(nullptr);
#endif
}

KORAX_API void NotifyEngineNotify(int zero, const char* file, int line, int a, int b, int count,
                                  ...) {
    char buf[600];
    std::snprintf(buf, sizeof buf, "NotifyEngineNotify(%d, %.500s, %d, %d, %d, %d", zero,
                  file ? file : "(null)", line, a, b, count);
    std::string entry = buf;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count && i < 8; ++i) entry += ", " + Describe(va_arg(args, Variant*));
    va_end(args);
    Journal(entry + ")");
    if (g_callback != nullptr) g_callback(g_context);
    if (g_throw) ThrowHostException();
}

KORAX_API void KoraxReset(void) {
    g_journal.clear();
    g_app = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1234));
    g_windows95 = 0;
    g_throw = false;
    g_exitFromClose = false;
    g_callback = nullptr;
    g_context = nullptr;
}

KORAX_API const char* KoraxJournal(void) { return g_journal.c_str(); }
KORAX_API void KoraxSetCurrentApp(void* app) { g_app = app; }
KORAX_API void KoraxSetRunningWindows95(int answer) { g_windows95 = answer; }
KORAX_API void KoraxSetThrowFromNotify(int enable) { g_throw = enable != 0; }
KORAX_API void KoraxSetNotifyCallback(KoraxCallback callback, void* context) {
    g_callback = callback;
    g_context = context;
}
#ifndef _WIN32
KORAX_API void KoraxSetExitFromClose(int enable) { g_exitFromClose = enable != 0; }
#endif

}  // extern "C"
