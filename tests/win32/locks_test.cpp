// The named log guard of the Win32 backend (the recursive lock is in tests/contract), with real
// processes. The guard is shared by every process, whatever log it is taken for (the
// semaphore's name is what other processes rely on): a second process waits while the first
// holds it; a holder killed while holding it (TerminateProcess) has its count given back, also
// when no process of ours is left to find it abandoned and when the holder was a peer that takes
// only the semaphore, so that neither our writers nor such a peer wait for ever; a peer that
// keeps the count past the bound shares the guard only until it gives its count back; and a
// holder that is alive but does not go on is waited for a bounded time. The cases on the real name
// hold the ctest resource lock "LOCK_QDDIAGNOSTIC"; those that kill or count use a name of their
// own, since the tests of the core log under the real name meanwhile.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "debug_string_recorder.h"
#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {
const char kGuardName[] = "LOCK_QDDIAGNOSTIC";
// Two different logs: on Win32 one guard serves both.
const char kLog[] = "C:\\one\\QDDIAGNOSTIC.TXT";
const char kOtherLog[] = "C:\\other\\QDDIAGNOSTIC.TXT";
const char kChildWaiting[] = "QDTEST_GUARD_CHILD_WAITING";
const char kChildHolds[] = "QDTEST_GUARD_CHILD_HOLDS";
const char kHolderReady[] = "QDTEST_GUARD_HOLDER_READY";
const char kStopWriters[] = "QDTEST_GUARD_STOP_WRITERS";
const char kPeerStarted[] = "QDTEST_GUARD_PEER_STARTED";
const char kHolderGoesOn[] = "QDTEST_GUARD_HOLDER_GOES_ON";

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SetNamedEvent(const char* name) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (event != nullptr) {
        SetEvent(event);
        CloseHandle(event);
    }
}

bool NamedEventIsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A guard name of this test process's own, for the cases that count or kill: the library's tests
// of the core log under the real name at the same time.
std::string OwnGuardName() { return "QDTEST_GUARD_" + std::to_string(GetCurrentProcessId()); }

// The semaphore's count as other processes see it, without changing it: 1 or 0.
int SemaphoreCount(const std::string& name = kGuardName) {
    HANDLE s = OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, name.c_str());
    if (s == nullptr) return -1;
    const bool free = WaitForSingleObject(s, 0) == WAIT_OBJECT_0;
    if (free) ReleaseSemaphore(s, 1, nullptr);
    CloseHandle(s);
    return free ? 1 : 0;
}

// The text of a writer's line n: its tag, its number, and letters enough that a mixed or cut
// line shows.
std::string LineText(const std::string& tag, int n) {
    return tag + " " + std::to_string(n) + " " + std::string(60, tag[0]) + "\r\n";
}
}  // namespace

// args: the guard's name, or none for the real one. Opens the guard, says so, takes it, says so,
// gives it back. Exit code 0 when the guard was the object another process created.
QD_ROLE(guard_taker) {
    pf::GuardHandle guard = pf::GuardOpen(args.empty() ? kGuardName : args[0].c_str());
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
    EXPECT_EQ(SemaphoreCount(), 1);
    ASSERT_TRUE(pf::GuardAcquire(guard, kLog));
    EXPECT_EQ(SemaphoreCount(), 0);
    pf::GuardRelease(guard);
    pf::GuardRelease(guard);  // not held any more: nothing is given back twice
    EXPECT_EQ(SemaphoreCount(), 1);
    pf::GuardClose(guard);
}

// Waits until the second process is at its acquire; while the guard is held here it must not
// get past it, and it must once the guard is released.
void ExpectSecondProcessWaits(pf::GuardHandle guard, const std::vector<std::string>& name = {}) {
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, kChildWaiting);
    HANDLE holds = CreateEventA(nullptr, TRUE, FALSE, kChildHolds);
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(holds, nullptr);
    ResetEvent(waiting);
    ResetEvent(holds);
    ASSERT_TRUE(pf::GuardAcquire(guard, kLog));
    EXPECT_TRUE(pf::GuardHeld(guard));
    qdtest::Child child(qdtest::ExePath(), qdtest::RoleArgs("guard_taker", name));
    ASSERT_TRUE(child.started());
    ASSERT_EQ(WaitForSingleObject(waiting, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(holds, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    pf::GuardRelease(guard);
    EXPECT_FALSE(pf::GuardHeld(guard));
    EXPECT_EQ(WaitForSingleObject(holds, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(child.Wait(30000), 0) << "the child did not get the same named object";
    CloseHandle(waiting);
    CloseHandle(holds);
}

TEST(Win32Locks, SecondProcessWaitsWhileTheFirstHoldsTheGuard) {
    pf::GuardHandle guard = pf::GuardOpen(kGuardName);
    ASSERT_NE(guard, nullptr);
    ExpectSecondProcessWaits(guard);
    pf::GuardClose(guard);
}

TEST(Win32Locks, GuardThatCannotBeCreatedIsNullAndANoOp) {
    // The name belongs to an object of another type, so no semaphore of that name can exist.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "QDTEST_NOT_A_SEMAPHORE");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(pf::GuardOpen("QDTEST_NOT_A_SEMAPHORE"), nullptr);
    CloseHandle(event);
    EXPECT_TRUE(pf::GuardAcquire(nullptr, kLog));
    pf::GuardRelease(nullptr);
    pf::GuardClose(nullptr);
}

// ---- Holders that are killed or do not go on ---------------------------------------------------

// A thread of the test that takes the guard, says so and holds it until it is ended.
struct Holding {
    pf::GuardHandle guard;
    HANDLE holds;
};

DWORD WINAPI HoldTheGuard(void* holding) {
    auto* h = static_cast<Holding*>(holding);
    pf::GuardAcquire(h->guard, kLog);
    SetEvent(h->holds);
    for (;;) Sleep(1000);
}

// A new thread of the test: with run set, it checks that the guard keeps another process out
// while it holds it.
struct Candidate {
    pf::GuardHandle guard;
    std::string name;
    bool run;
};

DWORD WINAPI CheckTheGuardHolds(void* candidate) {
    auto* c = static_cast<Candidate*>(candidate);
    if (c->run) ExpectSecondProcessWaits(c->guard, {c->name});
    return 0;
}

// A thread of ours ended by TerminateThread while it holds the guard (the owner is abandoned with
// it, its count still taken), and a later thread that the system gives the dead one's id: that
// thread's take is a take of its own, never counted as the dead one's again. The dead one's count
// is given back to it, and while it holds the guard another process waits.
TEST(Win32Locks, AThreadWithTheIdOfAHolderEndedByTerminateThreadTakesTheGuard) {
    const std::string name = OwnGuardName();
    pf::GuardHandle guard = pf::GuardOpen(name.c_str());
    ASSERT_NE(guard, nullptr);
    Holding holding{guard, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    ASSERT_NE(holding.holds, nullptr);
    HANDLE holder = CreateThread(nullptr, 0, &HoldTheGuard, &holding, 0, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(WaitForSingleObject(holding.holds, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Ended in its sleep, not inside a call of the system that holds a lock of the process.
    Sleep(200);
    const DWORD deadId = GetThreadId(holder);
    TerminateThread(holder, 1);
    WaitForSingleObject(holder, INFINITE);
    CloseHandle(holder);
    // The system gives a freed id to a new thread sooner or later (wine after some hundreds),
    // unless another process's thread takes it first.
    bool reused = false;
    int n = 0;
    for (const DWORD began = GetTickCount(); !reused && GetTickCount() - began < 30000; ++n) {
        Candidate candidate{guard, name, false};
        DWORD id = 0;
        HANDLE thread =
            CreateThread(nullptr, 0, &CheckTheGuardHolds, &candidate, CREATE_SUSPENDED, &id);
        ASSERT_NE(thread, nullptr);
        candidate.run = reused = id == deadId;
        ResumeThread(thread);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(holding.holds);
    if (!reused) {
        pf::GuardClose(guard);
        GTEST_SKIP() << "none of " << n << " new threads got the ended holder's id";
    }
    EXPECT_EQ(SemaphoreCount(name), 1);
    pf::GuardClose(guard);
}

// args: guard name. Takes the guard, says so, and holds it until it is ended.
QD_ROLE(guard_holder) {
    pf::GuardHandle guard = pf::GuardOpen(args[0].c_str());
    if (guard == nullptr || !pf::GuardAcquire(guard, kLog)) return 2;
    SetNamedEvent(kHolderReady);
    for (;;) SleepMs(1000);
}

// args: guard name. Takes and gives the guard as fast as it can, until it is ended: killed at a
// moment of the test's choosing, it dies at any step of the guard.
QD_ROLE(guard_churner) {
    pf::GuardHandle guard = pf::GuardOpen(args[0].c_str());
    if (guard == nullptr) return 2;
    SetNamedEvent(kHolderReady);
    for (;;) {
        pf::GuardAcquire(guard, kLog);
        pf::GuardRelease(guard);
    }
}

// args: log, tag, guard name. Appends numbered lines under the guard until the stop event is set.
QD_ROLE(guard_line_writer) {
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, kStopWriters);
    pf::GuardHandle guard = pf::GuardOpen(args[2].c_str());
    if (stop == nullptr || guard == nullptr) return 2;
    for (int n = 0; !NamedEventIsSet(stop); ++n) {
        const std::string line = LineText(args[1], n);
        pf::GuardAcquire(guard, args[0].c_str());
        const bool ok = pf::LogFileAppend(args[0].c_str(), line.data(), line.size(), 0);
        pf::GuardRelease(guard);
        if (!ok) return 3;
        SleepMs(2);
    }
    return 0;
}

// args: guard name, and "goes-on" or nothing. A peer as other programs are, that takes only the
// semaphore and holds it, as a peer stopped in a debugger does: until it is ended, or with
// "goes-on" until the test lets it go on, when it gives its count back. Exit code 0 when that
// give-back was taken, 5 when the system refused it (the count was at its maximum already).
QD_ROLE(semaphore_holder) {
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, args[0].c_str());
    HANDLE goOn = args.size() > 1 ? OpenEventA(SYNCHRONIZE, FALSE, kHolderGoesOn) : nullptr;
    if (semaphore == nullptr || (args.size() > 1 && goOn == nullptr)) return 2;
    if (WaitForSingleObject(semaphore, INFINITE) != WAIT_OBJECT_0) return 3;
    SetNamedEvent(kHolderReady);
    if (goOn == nullptr)
        for (;;) SleepMs(1000);
    if (WaitForSingleObject(goOn, INFINITE) != WAIT_OBJECT_0) return 4;
    return ReleaseSemaphore(semaphore, 1, nullptr) ? 0 : 5;
}

// args: log, tag, guard name. A peer as other programs are: it takes only the semaphore, waiting
// without a time limit, and appends numbered lines until the stop event is set. It says when it
// is about to wait for its first line's count.
QD_ROLE(semaphore_peer) {
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, kStopWriters);
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, args[2].c_str());
    if (stop == nullptr || semaphore == nullptr) return 2;
    SetNamedEvent(kPeerStarted);
    for (int n = 0; !NamedEventIsSet(stop); ++n) {
        const std::string line = LineText(args[1], n);
        if (WaitForSingleObject(semaphore, INFINITE) != WAIT_OBJECT_0) return 3;
        HANDLE file = CreateFileA(args[0].c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        const bool ok =
            file != INVALID_HANDLE_VALUE &&
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
            written == line.size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        ReleaseSemaphore(semaphore, 1, nullptr);
        if (!ok) return 4;
        SleepMs(2);
    }
    return 0;
}

// Starts a holder or churner and kills it once it is ready (a churner a little later, at a
// moment that differs from round to round).
void KillAHolder(const char* role, int round, HANDLE ready) {
    ResetEvent(ready);
    qdtest::Child holder(qdtest::ExePath(), qdtest::RoleArgs(role, {OwnGuardName()}));
    ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    if (std::string(role) == "guard_churner") SleepMs(round % 7);
    holder.Kill();
    holder.Wait();
}

// Every line of the log is one of the writers' whole lines, and each writer's lines are all
// there, in order: none lost, none cut, none mixed.
void ExpectEveryLineWholeAndNoneLost(const std::string& log, const std::vector<std::string>& tags) {
    std::map<std::string, int> next;
    for (const std::string& tag : tags) next[tag] = 0;
    const std::string text = qdtest::ReadFile(log);
    int broken = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        const std::string line =
            text.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
        at = end == std::string::npos ? text.size() : end + 2;
        char tag[8] = "";
        int n = -1;
        if (std::sscanf(line.c_str(), "%7s %d", tag, &n) != 2 || next.count(tag) == 0 ||
            line != LineText(tag, n) || n != next[tag]) {
            if (broken++ < 3) ADD_FAILURE() << "line: " << line;
            continue;
        }
        ++next[tag];
    }
    EXPECT_EQ(broken, 0);
    for (const std::string& tag : tags) EXPECT_GT(next[tag], 0) << tag << " wrote nothing";
}

// Holders killed while they hold the guard, or at any step of taking and giving it, round after
// round, while two writers of ours and a peer that takes only the semaphore write on: every one
// of them goes on (the peer waits without a time limit, so a count never given back would stop
// it for good), every line is whole, and the count is one at the end, neither lost nor doubled.
TEST(Win32Locks, KilledHoldersNeverStopTheOtherWriters) {
    constexpr int kRounds = 24;
    const std::string name = OwnGuardName();
    pf::GuardHandle own = pf::GuardOpen(name.c_str());  // keeps the objects for the count below
    ASSERT_NE(own, nullptr);
    qdtest::TempDir dir;
    const std::string log = dir.File("QDDIAGNOSTIC.TXT");
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kStopWriters);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kHolderReady);
    ASSERT_NE(stop, nullptr);
    ASSERT_NE(ready, nullptr);
    ResetEvent(stop);
    std::vector<std::unique_ptr<qdtest::Child>> writers;
    writers.emplace_back(new qdtest::Child(
        qdtest::ExePath(), qdtest::RoleArgs("guard_line_writer", {log, "a", name})));
    writers.emplace_back(new qdtest::Child(
        qdtest::ExePath(), qdtest::RoleArgs("guard_line_writer", {log, "b", name})));
    writers.emplace_back(
        new qdtest::Child(qdtest::ExePath(), qdtest::RoleArgs("semaphore_peer", {log, "p", name})));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        KillAHolder(round % 2 == 0 ? "guard_holder" : "guard_churner", round, ready);
    }
    SleepMs(300);  // the writers' next lines repair what the last holder left
    SetEvent(stop);
    for (auto& w : writers) EXPECT_EQ(w->Wait(60000), 0) << "a writer did not go on";
    ExpectEveryLineWholeAndNoneLost(log, {"a", "b", "p"});
    EXPECT_EQ(SemaphoreCount(name), 1);
    pf::GuardClose(own);
    CloseHandle(stop);
    CloseHandle(ready);
}

// Waits until each writer's first line is in the log; false after the deadline.
bool EveryWriterWrote(const std::string& log, const std::vector<std::string>& tags,
                      int deadlineMs) {
    for (int waited = 0;; waited += 50) {
        const std::string text = qdtest::ReadFile(log);
        bool all = true;
        for (const std::string& tag : tags)
            if (text.find(LineText(tag, 0)) == std::string::npos) all = false;
        if (all) return true;
        if (waited >= deadlineMs) return false;
        SleepMs(50);
    }
}

// A holder killed while no process of ours has the guard open, so that no owner is left to be
// found abandoned: a writer of ours that was the only one (the system destroys the owner and the
// state with its last handle, and a later writer makes fresh ones), or a peer that takes only the
// semaphore. Its count is lost with it, and a peer that waits without a time limit would wait for
// ever. Once writers of ours start, the first to have the owner waits its bound for the count and
// gives one back, while the other waits for the owner: the waiting peer, a second one and both
// our writers go on, every line is whole and none is lost, and the count is one at the end. The
// same where another program took the owner's name, or its state word's, for an object of
// another kind: our writers have an owner all the same, under the next names.
TEST(Win32Locks, ACountLostWithNoOwnerLeftIsGivenBackByTheNextWriter) {
    const struct {
        const char* holder;
        const char* squatted;  // the suffix of the name another program took, or null
    } cases[] = {
        {"guard_holder", nullptr},
        {"semaphore_holder", nullptr},
        {"semaphore_holder", ".owner"},
        {"semaphore_holder", ".state"},
    };
    qdtest::TempDir dir;
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kStopWriters);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kHolderReady);
    HANDLE peerStarted = CreateEventA(nullptr, TRUE, FALSE, kPeerStarted);
    ASSERT_NE(stop, nullptr);
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(peerStarted, nullptr);
    int row = 0;
    for (const auto& c : cases) {
        const char* const holderRole = c.holder;
        SCOPED_TRACE(std::string(holderRole) + (c.squatted != nullptr ? c.squatted : ""));
        const std::string name = OwnGuardName() + "_" + std::to_string(row);
        const std::string log = dir.File(std::to_string(row++) + ".TXT");
        // An event where the owner's or the state word's name should be: no mutex and no mapping
        // can have that name while it exists.
        HANDLE squatter = nullptr;
        if (c.squatted != nullptr) {
            squatter = CreateEventA(nullptr, TRUE, FALSE, (name + c.squatted).c_str());
            ASSERT_NE(squatter, nullptr);
        }
        // Kept open here, as a program that only opens the semaphore would, for the count below.
        HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
        ASSERT_NE(semaphore, nullptr);
        ResetEvent(stop);
        ResetEvent(ready);
        ResetEvent(peerStarted);
        qdtest::Child holder(qdtest::ExePath(), qdtest::RoleArgs(holderRole, {name}));
        ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
        qdtest::Child peer(qdtest::ExePath(), qdtest::RoleArgs("semaphore_peer", {log, "p", name}));
        ASSERT_EQ(WaitForSingleObject(peerStarted, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
        holder.Kill();
        holder.Wait();
        EXPECT_EQ(SemaphoreCount(name), 0) << "the count died with its holder";
        HANDLE owner = OpenMutexA(SYNCHRONIZE, FALSE, (name + ".owner").c_str());
        EXPECT_EQ(owner, nullptr) << "an owner is left to be found abandoned";
        if (owner != nullptr) CloseHandle(owner);
        qdtest::Child writer(qdtest::ExePath(),
                             qdtest::RoleArgs("guard_line_writer", {log, "a", name}));
        qdtest::Child secondWriter(qdtest::ExePath(),
                                   qdtest::RoleArgs("guard_line_writer", {log, "b", name}));
        qdtest::Child secondPeer(qdtest::ExePath(),
                                 qdtest::RoleArgs("semaphore_peer", {log, "q", name}));
        EXPECT_TRUE(EveryWriterWrote(log, {"p", "a", "b", "q"}, 30000)) << "a writer did not go on";
        SetEvent(stop);
        EXPECT_EQ(peer.Wait(60000), 0) << "the waiting peer did not go on";
        EXPECT_EQ(writer.Wait(60000), 0) << "our writer did not go on";
        EXPECT_EQ(secondWriter.Wait(60000), 0) << "our second writer did not go on";
        EXPECT_EQ(secondPeer.Wait(60000), 0) << "the second peer did not go on";
        ExpectEveryLineWholeAndNoneLost(log, {"p", "a", "b", "q"});
        EXPECT_EQ(SemaphoreCount(name), 1);
        CloseHandle(semaphore);
        if (squatter != nullptr) CloseHandle(squatter);
    }
    CloseHandle(stop);
    CloseHandle(ready);
    CloseHandle(peerStarted);
}

// The texts said on the debugger output that name the guard, and of those the ones that contain
// what.
int TextsSaid(const qdtest::DebugStringRecorder& said, const std::string& name,
              const std::string& what = "") {
    int told = 0;
    for (const std::string& text : said.texts())
        if (text.find(name) != std::string::npos && text.find(what) != std::string::npos) ++told;
    return told;
}

// A peer that takes only the semaphore keeps it past the bound (stopped in a debugger). A writer
// of ours that only tries the owner (another thread of its process held the guard past the bound
// before) still waits the bound for the count once it has the owner, gives a count back and
// holds it, says so once, and the guard keeps our other processes out again. When the peer goes
// on, its give-back finds the count at one and is refused: the count given back meanwhile
// vanishes, and one is left.
TEST(Win32Locks, ACountKeptPastTheBoundIsGivenBackAndTheExtraOneVanishes) {
    const std::string name = OwnGuardName();
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kHolderReady);
    HANDLE goOn = CreateEventA(nullptr, TRUE, FALSE, kHolderGoesOn);
    HANDLE threadHolds = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE threadGoesOn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(goOn, nullptr);
    ASSERT_NE(threadHolds, nullptr);
    ASSERT_NE(threadGoesOn, nullptr);
    ResetEvent(ready);
    ResetEvent(goOn);
    pf::GuardHandle guard = pf::GuardOpen(name.c_str());
    ASSERT_NE(guard, nullptr);
    qdtest::DebugStringRecorder said;
    std::thread holder([&] {
        pf::GuardAcquire(guard, kLog);
        SetEvent(threadHolds);
        WaitForSingleObject(threadGoesOn, INFINITE);
        pf::GuardRelease(guard);
    });
    ASSERT_EQ(WaitForSingleObject(threadHolds, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(pf::GuardAcquire(guard, kLog));  // the owner does not come: cut
    pf::GuardRelease(guard);
    EXPECT_EQ(TextsSaid(said, name, "without it"), 1);
    // The peer takes the count as the thread gives it back, and keeps it.
    qdtest::Child peer(qdtest::ExePath(), qdtest::RoleArgs("semaphore_holder", {name, "goes-on"}));
    SetEvent(threadGoesOn);
    holder.join();
    ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(pf::GuardAcquire(guard, kLog));
    EXPECT_EQ(SemaphoreCount(name), 0) << "the count given back is not held";
    pf::GuardRelease(guard);
    EXPECT_EQ(SemaphoreCount(name), 1);
    ExpectSecondProcessWaits(guard, {name});
    EXPECT_TRUE(pf::GuardAcquire(guard, kLog));  // free now: no wait, nothing said
    pf::GuardRelease(guard);
    EXPECT_EQ(TextsSaid(said, name, "given back"), 1);
    EXPECT_EQ(TextsSaid(said, name), 2);
    SetEvent(goOn);
    EXPECT_EQ(peer.Wait(30000), 5) << "the peer's give-back was not refused";
    EXPECT_EQ(SemaphoreCount(name), 1);
    ExpectSecondProcessWaits(guard, {name});
    pf::GuardClose(guard);
    for (HANDLE event : {ready, goOn, threadHolds, threadGoesOn}) CloseHandle(event);
}

// A holder that is alive but does not go on (stopped in a debugger) is waited for a bounded time:
// the writer then goes on without the guard (and knows it: GuardHeld), says so once, and only
// tries from then on. Once the holder is gone (killed, here) the guard is held again, for real:
// another process waits.
TEST(Win32Locks, AHolderThatDoesNotGoOnIsWaitedForABoundedTime) {
    const std::string name = OwnGuardName();
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kHolderReady);
    ASSERT_NE(ready, nullptr);
    ResetEvent(ready);
    pf::GuardHandle guard = pf::GuardOpen(name.c_str());
    ASSERT_NE(guard, nullptr);
    qdtest::Child holder(qdtest::ExePath(), qdtest::RoleArgs("guard_holder", {name}));
    ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    {
        qdtest::DebugStringRecorder said;
        for (int line = 0; line < 3; ++line) {  // the first waits; the others only try
            EXPECT_TRUE(pf::GuardAcquire(guard, kLog));
            EXPECT_FALSE(pf::GuardHeld(guard)) << "the take went on without the guard";
            pf::GuardRelease(guard);
        }
        EXPECT_EQ(TextsSaid(said, name), 1);
    }
    EXPECT_EQ(SemaphoreCount(name), 0) << "the holder still has it";
    holder.Kill();
    holder.Wait();
    // The next take only tries, finds the holder gone and gives its count back: it holds the
    // guard again, and waits as before from then on.
    ExpectSecondProcessWaits(guard, {name});
    EXPECT_EQ(SemaphoreCount(name), 1);
    pf::GuardClose(guard);
    CloseHandle(ready);
}
