// QDDebugApi.dll as a client sees it: linked through the dlltool import library, loaded by the
// system loader, every export found under its decorated name, the loader hook run at attach.
// Nothing here initialises the library, so no profile or log is made beside the executable.
#include <gtest/gtest.h>

#include <windows.h>

#include "QDDebugApi.h"

namespace {
const char* const kExports[] = {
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
}  // namespace

TEST(Win32Dll, EveryExportIsFoundByTheLoaderUnderItsDecoratedName) {
    HMODULE dll = GetModuleHandleA("QDDebugApi");
    ASSERT_NE(dll, nullptr);
    for (const char* name : kExports) {
        EXPECT_NE(GetProcAddress(dll, name), nullptr) << name;
    }
    for (const char* undecorated : {"QDDebugInit", "QDDebugInit@4", "QDDebugLine"}) {
        EXPECT_EQ(GetProcAddress(dll, undecorated), nullptr) << undecorated;
    }
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll, "g_bQDDebugEnable")),
              static_cast<void*>(&g_bQDDebugEnable));
}

TEST(Win32Dll, AttachCreatesTheNamedLogGuard) {
    HANDLE guard = OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, "LOCK_QDDIAGNOSTIC");
    ASSERT_NE(guard, nullptr) << "error " << GetLastError();
    CloseHandle(guard);
}

TEST(Win32Dll, AccessorsWorkThroughTheImportLibraryWithoutInitialising) {
    EXPECT_FALSE(g_bQDDebugEnable);
    EXPECT_EQ(QDDebugGetMessagesCount(), 0);
    EXPECT_FALSE(QDDebugGetTraceNotify());
    QDDebugSetTraceNotify(true);  // stdcall: a wrong convention would unbalance the stack
    EXPECT_TRUE(QDDebugGetTraceNotify());
    QDDebugSetTraceNotify(false);
    EXPECT_FALSE(QDDebugGetTraceNotify());
    EXPECT_EQ(QDDebugGetAssertMode(), 0);
    EXPECT_EQ(GetFileAttributesA("QDDIAGNOSTIC.INI"), INVALID_FILE_ATTRIBUTES);
}
