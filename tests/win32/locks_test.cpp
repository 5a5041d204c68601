// The named log guard of the Win32 backend (the recursive lock is in tests/contract). The guard
// is shared by every process, whatever log it is taken for (the semaphore's name is what other
// processes rely on): a second process waits while the first holds it. These tests hold the
// ctest resource lock "LOCK_QDDIAGNOSTIC".
#include <gtest/gtest.h>

#include <windows.h>

#include "child.h"
#include "platform/platform.h"

namespace pf = qd::platform;

namespace {
const char kGuardName[] = "LOCK_QDDIAGNOSTIC";
// Two different logs: on Win32 one guard serves both.
const char kLog[] = "C:\\one\\QDDIAGNOSTIC.TXT";
const char kOtherLog[] = "C:\\other\\QDDIAGNOSTIC.TXT";
const char kChildWaiting[] = "QDTEST_GUARD_CHILD_WAITING";
const char kChildHolds[] = "QDTEST_GUARD_CHILD_HOLDS";
}  // namespace

// Opens the guard, says so, takes it, says so, gives it back. Exit code 0 when the guard was the
// object another process created.
QD_ROLE(guard_taker) {
    pf::GuardHandle guard = pf::GuardOpen(kGuardName);
    const bool shared = guard != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    HANDLE waiting = OpenEventA(EVENT_MODIFY_STATE, FALSE, kChildWaiting);
    HANDLE holds = OpenEventA(EVENT_MODIFY_STATE, FALSE, kChildHolds);
    if (waiting == nullptr || holds == nullptr) {
        return 2;
    }
    SetEvent(waiting);
    pf::GuardAcquire(guard, kOtherLog);
    SetEvent(holds);
    pf::GuardRelease(guard);
    pf::GuardClose(guard);
    return shared ? 0 : 1;
}

TEST(Win32Locks, GuardHasASingleCount) {
    pf::GuardHandle guard = pf::GuardOpen(kGuardName);
    ASSERT_NE(guard, nullptr);
    pf::GuardAcquire(guard, kLog);
    EXPECT_EQ(WaitForSingleObject(guard, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    pf::GuardRelease(guard);
    pf::GuardRelease(guard);  // beyond the maximum: refused by the system, count stays 1
    EXPECT_EQ(WaitForSingleObject(guard, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(guard, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    pf::GuardRelease(guard);
    pf::GuardClose(guard);
}

TEST(Win32Locks, SecondProcessWaitsWhileTheFirstHoldsTheGuard) {
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, kChildWaiting);
    HANDLE holds = CreateEventA(nullptr, TRUE, FALSE, kChildHolds);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(holds, nullptr);
    pf::GuardHandle guard = pf::GuardOpen(kGuardName);
    ASSERT_NE(guard, nullptr);
    pf::GuardAcquire(guard, kLog);

    qdtest::Child child(qdtest::ExePath(), qdtest::RoleArgs("guard_taker", {}));
    ASSERT_TRUE(child.started());
    ASSERT_EQ(WaitForSingleObject(waiting, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    // The child is now at its acquire; while the guard is held here it must not get past it.
    EXPECT_EQ(WaitForSingleObject(holds, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    pf::GuardRelease(guard);
    EXPECT_EQ(WaitForSingleObject(holds, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(child.Wait(30000), 0) << "the child did not get the same named object";

    pf::GuardClose(guard);
    CloseHandle(waiting);
    CloseHandle(holds);
}

TEST(Win32Locks, GuardThatCannotBeCreatedIsNullAndANoOp) {
    // The name belongs to an object of another type, so no semaphore of that name can exist.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "QDTEST_NOT_A_SEMAPHORE");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(pf::GuardOpen("QDTEST_NOT_A_SEMAPHORE"), nullptr);
    CloseHandle(event);
    pf::GuardAcquire(nullptr, kLog);
    pf::GuardRelease(nullptr);
    pf::GuardClose(nullptr);
}
