// The host notification bridge against the sample host module KORAX17, loaded by the test
// program before the library initialises: the exact calls and VARIANTs, the cached
// application, missing entries, exceptions from the host, and notifications nesting with
// dialogs on one thread.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "fixture.h"
#include "host/host_binding.h"
#include "host/host_bridge.h"
#include "korax17.h"

#ifndef _WIN32
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace qdtest;
namespace p = qd::platform;

namespace {

#ifdef _WIN32
const char kSep[] = "\\";
const char kModuleFile[] = "KORAX17.dll";
#else
const char kSep[] = "/";
const char kModuleFile[] = "libKORAX17.so";
#endif

// The sample module's control entries, resolved from the copy the test loaded.
struct Host {
    decltype(&KoraxReset) reset = nullptr;
    decltype(&KoraxJournal) journal = nullptr;
    decltype(&KoraxSetCurrentApp) setCurrentApp = nullptr;
    decltype(&KoraxSetThrowFromNotify) setThrow = nullptr;
    decltype(&KoraxSetNotifyCallback) setCallback = nullptr;
    decltype(&KoraxSetRunningWindows95) setWindows95 = nullptr;
#ifndef _WIN32
    decltype(&KoraxSetExitFromClose) setExitFromClose = nullptr;
#endif
};

// Loads host_full or host_partial from the runner's build directory (two levels above the
// child's fresh directory).
Host LoadHost(const char* variant) {
    std::string path = ExeDir() + ".." + kSep + ".." + kSep + variant + kSep + kModuleFile;
    void* module = LoadModule(path);
    EXPECT_NE(module, nullptr) << path;
    Host h;
    if (module == nullptr) return h;
    h.reset = reinterpret_cast<decltype(h.reset)>(ModuleSymbol(module, "KoraxReset"));
    h.journal = reinterpret_cast<decltype(h.journal)>(ModuleSymbol(module, "KoraxJournal"));
    h.setCurrentApp =
        reinterpret_cast<decltype(h.setCurrentApp)>(ModuleSymbol(module, "KoraxSetCurrentApp"));
    h.setThrow =
        reinterpret_cast<decltype(h.setThrow)>(ModuleSymbol(module, "KoraxSetThrowFromNotify"));
    h.setCallback =
        reinterpret_cast<decltype(h.setCallback)>(ModuleSymbol(module, "KoraxSetNotifyCallback"));
    h.setWindows95 = reinterpret_cast<decltype(h.setWindows95)>(
        ModuleSymbol(module, "KoraxSetRunningWindows95"));
#ifndef _WIN32
    h.setExitFromClose = reinterpret_cast<decltype(h.setExitFromClose)>(
        ModuleSymbol(module, "KoraxSetExitFromClose"));
#endif
    return h;
}

// Initialises in notification mode with the engine enabled.
void InitNotify(const Host& host) {
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=0"});
    ASSERT_TRUE(QDDebugInit(false));
    QDDebugSetAssertMode(MODE_NOTIFY);
    host.reset();
}

std::string NotifyLine(const std::string& args) {
    return "NotifyEngineNotify(0, .\\qddebug, 1014, 59, 1, 5, " + args + ")\n";
}

// Runs a std::function from inside NotifyEngineNotify.
void RunCallback(void* context) { (*static_cast<std::function<void()>*>(context))(); }

}  // namespace

TEST(HostBridge, CallSequenceAndArguments) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    ASSERT_NE(host.journal, nullptr);
    InitNotify(host);
    QDDebugLine("c:\\src\\h.cpp", 42, "hello", KIND_ASSERT);
    EXPECT_EQ(std::string(host.journal()),
              "AppGetCurrentApp\n"
              "NotifyEngineOpenNotifyRecord(4660, UI4 0)\n" +
                  NotifyLine("UI4 4660, BSTR \"c:\\src\\h.cpp\", UI4 42, BSTR \"hello\", UI4 1") +
                  "NotifyEngineCloseNotifyRecord(4660, 0)\n");
    host.reset();
    // The application is cached; a trace arrives as "Unknown", line -1 as 4294967295; a null
    // text as a null string.
    QDDebugTrace("t%d", 1);
    QDDebugLine("a.cpp", 1, nullptr, KIND_CRITICAL);
    EXPECT_EQ(std::string(host.journal()),
              "NotifyEngineOpenNotifyRecord(4660, UI4 0)\n" +
                  NotifyLine("UI4 4660, BSTR \"Unknown\", UI4 4294967295, BSTR \"t1\", UI4 2") +
                  "NotifyEngineCloseNotifyRecord(4660, 0)\n"
                  "NotifyEngineOpenNotifyRecord(4660, UI4 0)\n" +
                  NotifyLine("UI4 4660, BSTR \"a.cpp\", UI4 1, BSTR null, UI4 0") +
                  "NotifyEngineCloseNotifyRecord(4660, 0)\n");
    EXPECT_EQ(QDDebugGetMessagesCount(), 0);
    EXPECT_TRUE(script.boxes.size() == 1u);  // only the release notice
}

TEST(HostBridge, NonAsciiTextIsConvertedInTheCodePage) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    InitNotify(host);
#ifdef _WIN32
    const char* text = "\xe4";  // code page 1252
#else
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const char* text = "\xc3\xa4\xf0\x9f\x98\x80\xff";  // a, an emoji, an invalid byte
#endif
    QDDebugLine("a.cpp", 1, text, KIND_ASSERT);
    std::string journal = host.journal();
#ifdef _WIN32
    EXPECT_NE(journal.find("BSTR \"\\u00E4\""), std::string::npos) << journal;
#else
    EXPECT_NE(journal.find("BSTR \"\\u00E4\\uD83D\\uDE00\\uFFFD\""), std::string::npos) << journal;
#endif
}

TEST(HostBridge, NullApplicationIsAskedAgainNextTime) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    InitNotify(host);
    host.setCurrentApp(nullptr);
    QDDebugLine("a.cpp", 1, "x", KIND_ASSERT);
    std::string first = host.journal();
    EXPECT_EQ(first.rfind("AppGetCurrentApp\nNotifyEngineOpenNotifyRecord(0, UI4 0)\n", 0), 0u)
        << first;
    EXPECT_NE(first.find(NotifyLine("UI4 0, BSTR \"a.cpp\", UI4 1, BSTR \"x\", UI4 1")),
              std::string::npos);
    host.reset();
    host.setCurrentApp(reinterpret_cast<void*>(99));
    QDDebugLine("a.cpp", 2, "x", KIND_ASSERT);
    QDDebugLine("a.cpp", 3, "x", KIND_ASSERT);
    std::string later = host.journal();
    EXPECT_EQ(later.find("AppGetCurrentApp"), 0u);
    EXPECT_EQ(later.find("AppGetCurrentApp", 1), std::string::npos);  // cached from now on
    EXPECT_NE(later.find("NotifyEngineCloseNotifyRecord(99, 0)"), std::string::npos);
}

TEST(HostBridge, MissingEntriesAreSkippedWhileTheRestRuns) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_partial");
    ASSERT_NE(host.journal, nullptr);
    InitNotify(host);
    QDDebugLine("a.cpp", 1, "x", KIND_ASSERT);
    EXPECT_EQ(std::string(host.journal()),
              NotifyLine("UI4 0, BSTR \"a.cpp\", UI4 1, BSTR \"x\", UI4 1") +
                  "NotifyEngineCloseNotifyRecord(0, 0)\n");
    EXPECT_EQ(St().host.appGetCurrentApp, nullptr);  // looked up again next time
}

TEST(HostBridge, ExceptionFromTheHostPassesOutAfterCleanUp) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    InitNotify(host);
    host.setThrow(1);
    qd::MessageRecord record("a.cpp", 1, "boom", KIND_ASSERT);
    EXPECT_THROW(qd::NotifyHost(record.message()), std::exception);
    std::string journal = host.journal();
    EXPECT_EQ(journal.substr(journal.size() - 39), "NotifyEngineCloseNotifyRecord(4660, 0)\n");
    // The dispatcher discards it and carries on.
    host.reset();
    host.setThrow(1);
    QDDebugLine("a.cpp", 2, "boom", KIND_ASSERT);
    EXPECT_EQ(St().notifyDepth, 0);
    EXPECT_NE(std::string(host.journal()).find("NotifyEngineCloseNotifyRecord"), std::string::npos);
}

TEST(HostBridge, WindowsNinetyFiveHostUsesTheSystemProfile) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    host.setWindows95(1);
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_TRUE(qd::HostRunningWindows95());
    EXPECT_EQ(std::string(host.journal()), "AppRunningWindows95\n");  // asked once only
    char debugger[520];
    p::SystemProfileGetString("AeDebug", "Debugger", "", debugger, sizeof debugger);
    EXPECT_EQ(St().jitDebuggerPresent, debugger[0] != '\0');
}

TEST(Nesting, MessageAtDepthTwoIsForcedToTheLog) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    InitNotify(host);
    int calls = 0;
    std::function<void()> callback = [&] {
        if (++calls == 1) {
            QDDebugLine("outer.cpp", 2, "again", KIND_ASSERT);  // still mode 4: depth 2
        } else if (calls == 2) {
            EXPECT_EQ(St().notifyDepth, 2);
            QDDebugSetAssertMode(MODE_DIALOG);
            QDDebugLine("deep.cpp", 3, "forced", KIND_ASSERT);
        }
    };
    host.setCallback(&RunCallback, &callback);
    QDDebugLine("outer.cpp", 1, "first", KIND_ASSERT);
    EXPECT_EQ(calls, 2);
    std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("deep.cpp, line 3. MESSAGE: forced"), std::string::npos);
    EXPECT_EQ(script.boxes.size(), 1u);  // the release notice only: no dialog at depth 2
    EXPECT_EQ(St().notifyDepth, 0);
}

TEST(Nesting, CriticalDialogInsideANotificationDefersTheBreak) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    InitNotify(host);
    St().jitDebuggerPresent = true;
    int calls = 0;
    bool checkedDuringDialog = false;
    std::function<void()> callback = [&] {
        if (++calls != 1) return;
        QDDebugSetAssertMode(MODE_DIALOG);
        // The dialog runs in notification mode one level deeper; a report made while it is up
        // goes to the host; Retry sets breakPending instead of breaking.
        script.WhileShown([&] {
            EXPECT_EQ(QDDebugGetAssertMode(), MODE_NOTIFY);
            EXPECT_EQ(St().notifyDepth, 2);
            QDDebugLine("during.cpp", 5, "to host", KIND_ASSERT);
            checkedDuringDialog = true;
        });
        script.Answer({p::kIdRetry});
        QDDebugLine("crit.cpp", 4, "critical", KIND_CRITICAL);
        EXPECT_TRUE(St().breakPending);
        EXPECT_EQ(script.breaks, 0);
        EXPECT_EQ(QDDebugGetAssertMode(), MODE_DIALOG);
        EXPECT_EQ(St().notifyDepth, 1);
        QDDebugSetAssertMode(MODE_NOTIFY);
    };
    host.setCallback(&RunCallback, &callback);
    QDDebugLine("outer.cpp", 1, "first", KIND_ASSERT);
    EXPECT_TRUE(checkedDuringDialog);
    EXPECT_EQ(calls, 2);
    EXPECT_NE(std::string(host.journal()).find("BSTR \"during.cpp\", UI4 5"), std::string::npos);
    EXPECT_EQ(script.breaks, 1);  // after the notification returned
    EXPECT_FALSE(St().breakPending);
    EXPECT_EQ(LogMessages().size(), 0u);  // the critical message was shown, not logged
}

#ifndef _WIN32
// The host forks inside a notification, so the forking thread holds stateLock in a nested call.
// The child goes on from there: the notification returns, the lock is given back as often as it
// was taken, and the child reports like any process.
TEST(Nesting, AChildForkedInsideANotificationReportsAfterItReturns) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    InitNotify(host);
    const pid_t parent = getpid();
    pid_t child = -1;
    std::function<void()> callback = [&] {
        if (child == -1) child = fork();
    };
    host.setCallback(&RunCallback, &callback);
    QDDebugLine("outer.cpp", 1, "first", KIND_ASSERT);
    if (getpid() != parent) {
        alarm(10);  // a lock left to the parent's thread would hang here
        host.setCallback(nullptr, nullptr);
        QDDebugSetAssertMode(MODE_LOG);
        QDDebugLine("child.cpp", 2, "after the fork", KIND_ASSERT);
        const bool logged = !LogMessages().empty() &&
                            LogMessages().back().find(
                                "child.cpp, line 2. MESSAGE: after the fork") != std::string::npos;
        _exit(logged && St().notifyDepth == 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(St().notifyDepth, 0);
}

// Another thread is inside a notification, where a critical dialog's Retry has asked for a break
// once it returns, when the process forks: that notification never returns in the child, whose
// own notifications then do not break for it.
TEST(Nesting, AChildForkedWhileAnotherThreadsBreakIsDueDoesNotBreak) {
    QD_IN_CHILD();
    Script script;
    Host host = LoadHost("host_full");
    InitNotify(host);
    St().jitDebuggerPresent = true;
    std::promise<void> due;
    std::promise<void> forked;
    std::shared_future<void> forkDone = forked.get_future().share();
    std::function<void()> callback = [&] {
        QDDebugSetAssertMode(MODE_DIALOG);
        script.Answer({p::kIdRetry});
        QDDebugLine("crit.cpp", 4, "critical", KIND_CRITICAL);
        QDDebugSetAssertMode(MODE_NOTIFY);
        due.set_value();
        forkDone.wait();
    };
    host.setCallback(&RunCallback, &callback);
    std::thread worker([] { QDDebugLine("outer.cpp", 1, "first", KIND_ASSERT); });
    due.get_future().wait();
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);  // a lock left to the parent's thread would hang here
        host.setCallback(nullptr, nullptr);
        QDDebugLine("child.cpp", 2, "notified", KIND_ASSERT);
        _exit(script.breaks == 0 && !St().breakPending ? 0 : 1);
    }
    forked.set_value();
    worker.join();
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(script.breaks, 1);  // the parent's notification returned, and broke
}

// A host that ends the notifying thread with pthread_exit, from inside its engine or from
// closing the record: that thread ends, and only that thread. The unwinding passes through the
// library (the record is closed on the way, once; stateLock and the nesting depth are given
// back), and the process goes on reporting. A host exception followed by the thread's end in the
// close ends the thread too. (A catch-all that swallowed the unwinding aborted the process with
// "FATAL: exception not rethrown".)
TEST(HostBridge, AHostThatEndsTheThreadEndsThatThreadOnly) {
    QD_IN_CHILD();
    const struct Row {
        const char* name;
        bool exitInNotify, throwInNotify, exitInClose;
    } rows[] = {
        {"pthread_exit in NotifyEngineNotify", true, false, false},
        {"pthread_exit in NotifyEngineCloseNotifyRecord", false, false, true},
        {"an exception, then pthread_exit in the close", false, true, true},
    };
    alarm(30);  // a lock left taken by an ended thread would hang the next report
    Script script;
    Host host = LoadHost("host_full");
    ASSERT_NE(host.setExitFromClose, nullptr);
    InitNotify(host);
    std::function<void()> exitNow = [] { pthread_exit(nullptr); };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.reset();
        if (r.exitInNotify) host.setCallback(&RunCallback, &exitNow);
        host.setThrow(r.throwInNotify);
        host.setExitFromClose(r.exitInClose);
        bool returned = false;
        std::thread worker([&] {
            QDDebugLine("worker.cpp", 1, "from the worker", KIND_ASSERT);
            returned = true;
        });
        worker.join();
        EXPECT_FALSE(returned) << "the host ended the thread";
        const std::string journal = host.journal();
        EXPECT_NE(journal.find(NotifyLine(
                      "UI4 4660, BSTR \"worker.cpp\", UI4 1, BSTR \"from the worker\", UI4 1")),
                  std::string::npos)
            << journal;
        EXPECT_EQ(journal.find("NotifyEngineCloseNotifyRecord"),
                  journal.rfind("NotifyEngineCloseNotifyRecord"))
            << journal;
        EXPECT_NE(journal.find("NotifyEngineCloseNotifyRecord(4660, 0)"), std::string::npos);
        // The process reports on, from this thread.
        host.reset();
        QDDebugLine("main.cpp", 2, "after", KIND_ASSERT);
        EXPECT_EQ(std::string(host.journal()),
                  "NotifyEngineOpenNotifyRecord(4660, UI4 0)\n" +
                      NotifyLine("UI4 4660, BSTR \"main.cpp\", UI4 2, BSTR \"after\", UI4 1") +
                      "NotifyEngineCloseNotifyRecord(4660, 0)\n");
        EXPECT_EQ(St().notifyDepth, 0);
    }
}
#endif
