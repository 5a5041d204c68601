// While a box of the library waits for a person, it holds no lock but stateLock: another process
// in the same folder initialises (the profile lock, the template, the log's start under the log
// guard), logs a line and edits the profile, and another thread of the same process logs with
// QDDebugLogLine, each within a deadline, for every box a person can be shown: the release-build
// notice, the dialog and its follow-up question, the notice of a Retry without a debugger, and
// the reports of a profile that cannot be started (624), a log that cannot be started (742) and
// a line that cannot be written (1258). The boxes are the real ones, answered by the test once
// the others have had their turn. A lock of another process is waited for a few seconds at most
// and then gone on without, with a note (on standard error on POSIX, on the debugger output on
// Win32): the neighbour's notes are read too, since a lock kept across a box would only slow it
// down, never stop it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QDDebugApi.h"
#include "box_driver.h"
#include "child.h"
#include "e2e_support.h"
#include "files.h"

#ifdef _WIN32
#include <windows.h>

#include "box_presser.h"
#include "debug_string_recorder.h"
#endif

namespace {

using e2e::Button;

constexpr int kDeadlineMs = 30000;

// The end of the note of a writer that went on without a lock another process kept too long.
const char kWentOnWithout[] = "without it until it is free";

// What the child does to bring up its boxes after the release-build notice.
enum class Scene {
    kAbortRedirectAll,  // a failed assertion in mode 2: Abort, then Yes (the mode is written)
    kRetryNoDebugger,   // the same: Retry, then the notice that there is no debugger
    kProfileUnusable,   // the profile replaced by a folder, then QDDebugInit: 624
    kLogStartFails,     // the log replaced by a folder, then QDDebugInit(true): 742
    kLineFails,         // the log replaced by a folder, then QDDebugLogLine: 1258
};

struct Row {
    const char* name;
    Scene scene;
    std::vector<Button> answers;         // the notice's first
    std::vector<const char*> texts;      // a part of each box's text
    bool logBroken;                      // after the notice, no line of the process can be
                                         // written (its report would wait for stateLock)
    std::vector<Button> neighbourBoxes;  // Win32: the neighbour's own boxes after the notice
};

const Row kRows[] = {
    {"AbortRedirectAll",
     Scene::kAbortRedirectAll,
     {Button::kOk, Button::kAbort, Button::kYes},
     {e2e::kReleaseNotice, "Expression: x > 0", e2e::kRedirectAll},
     false,
     {Button::kOk}},
    {"RetryWithoutDebugger",
     Scene::kRetryNoDebugger,
     {Button::kOk, Button::kRetry, Button::kOk},
     {e2e::kReleaseNotice, "Expression: x > 0", e2e::kNoDebugger},
     false,
     {Button::kOk}},
    {"ProfileUnusable",
     Scene::kProfileUnusable,
     {Button::kOk, Button::kIgnore},
     {e2e::kReleaseNotice, "Line: 624\n\nExpression: Can't init debug profile"},
     false,
     {}},  // its engine is off: the profile could not be read
    {"LogStartFails",
     Scene::kLogStartFails,
     {Button::kOk, Button::kIgnore},
     {e2e::kReleaseNotice, "Line: 742\n"},
     true,
     {Button::kOk, Button::kIgnore, Button::kIgnore}},  // notice, 742, 1258
    {"LineFails",
     Scene::kLineFails,
     {Button::kOk, Button::kIgnore},
     {e2e::kReleaseNotice, "Line: 1258\n"},
     true,
     {Button::kOk, Button::kIgnore, Button::kIgnore}},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

bool AwaitFile(const std::string& path, int deadlineMs) {
    for (int waited = 0; waited < deadlineMs; waited += 5) {
        if (qdtest::FileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return qdtest::FileExists(path);
}

// Replaces a file by a folder of the same name, which nothing can open as a file.
void MakeFolderOf(const std::string& path) {
    qdtest::RemoveFile(path);
    ASSERT_TRUE(qdtest::CreateDir(path)) << path;
}

// ---- The child: its boxes, and a thread that logs when asked ----------------------------------

// Logs one line for each file poke.N that appears (from poke.1 on), and answers with poked.N,
// until stopped. It calls nothing of the library but QDDebugLogLine, which takes no stateLock.
class Poked {
public:
    Poked() : thread_([this] { Run(); }) {}
    ~Poked() {
        stop_ = true;
        thread_.join();
    }
    Poked(const Poked&) = delete;
    Poked& operator=(const Poked&) = delete;

private:
    void Run() {
        const std::string dir = qdtest::ExeDir();
        for (int n = 1; !stop_; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
            const std::string poke = dir + "poke." + std::to_string(n);
            if (!qdtest::FileExists(poke)) continue;
            QDDebugLogLine("poked.cpp", n, "while the box is up", KIND_TRACE);
            qdtest::WriteFile(dir + "poked." + std::to_string(n), "1");
            ++n;
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void RunChildSide(const Row& row) {
    const std::string dir = qdtest::ExeDir();
    e2e::WriteProfile(dir, 1,
                      row.scene == Scene::kAbortRedirectAll || row.scene == Scene::kRetryNoDebugger
                          ? MODE_DIALOG
                          : MODE_LOG);
    ASSERT_TRUE(QDDebugInit(false));  // the release-build notice
    // Started once the first initialisation has stored the paths, which QDDebugLogLine reads
    // without a lock: a line logged while they are being stored could find half a path.
    Poked poked;
    switch (row.scene) {
        case Scene::kAbortRedirectAll:
        case Scene::kRetryNoDebugger: QDDebugLine("box.cpp", 10, "x > 0", KIND_ASSERT); break;
        case Scene::kProfileUnusable:
            MakeFolderOf(dir + e2e::kIni);
            EXPECT_FALSE(QDDebugInit(false));
            break;
        case Scene::kLogStartFails:
            MakeFolderOf(dir + e2e::kLog);
            EXPECT_FALSE(QDDebugInit(true));
            break;
        case Scene::kLineFails:
            MakeFolderOf(dir + e2e::kLog);
            QDDebugLogLine("box.cpp", 20, "lost", KIND_TRACE);
            break;
    }
    if (row.scene == Scene::kAbortRedirectAll) {
        EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG);
    }
}

// ---- The others: a neighbour process and the child's own logging thread -----------------------

// args: number. Another program of the same folder: initialises, logs a line and excludes a
// line of its own; ends with 0 whatever the library could do, since only its end and its notes
// matter. On Win32 the notes of the debugger output are passed on to standard error.
QD_ROLE(neighbour) {
    const int n = std::stoi(args[0]);
#ifdef _WIN32
    qdtest::DebugStringRecorder debugger;
#endif
    QDDebugInit(false);
    QDDebugLogLine("neighbour.cpp", n, "while the box is up", KIND_TRACE);
    QDDebugSetLineEnable("neighbour.cpp", n, false);
#ifdef _WIN32
    for (const std::string& text : debugger.texts())
        if (text.find(kWentOnWithout) != std::string::npos) std::fputs(text.c_str(), stderr);
#endif
    return 0;
}

// Runs the neighbour from the child's program: "" when it ended in time, with 0, and never went
// on without a lock; otherwise what went wrong.
std::string NeighbourProblem(const std::string& exe, std::size_t box,
                             const std::vector<Button>& boxes) {
    qdtest::ChildOptions options;
    options.stderrPath = exe + ".neighbour." + std::to_string(box);
    qdtest::Child neighbour(exe, qdtest::RoleArgs("neighbour", {std::to_string(box)}), options);
#ifdef _WIN32
    // Its own boxes are real windows too: the notice, and the reports of its broken log.
    std::vector<qdtest::BoxAnswer> script;
    for (Button b : boxes) script.push_back({e2e::kBoxTitle, b == Button::kOk ? IDOK : IDIGNORE});
    std::unique_ptr<qdtest::BoxPresser> presser;
    if (neighbour.started() && !script.empty())
        presser.reset(
            new qdtest::BoxPresser(script, kDeadlineMs, static_cast<DWORD>(neighbour.pid())));
#else
    (void)boxes;  // without a terminal or display its boxes go to standard error
#endif
    if (neighbour.Wait(kDeadlineMs) != 0) return "it did not end in time with status 0";
    const std::string err = qdtest::ReadFile(options.stderrPath);
    if (err.find(kWentOnWithout) != std::string::npos)
        return "it waited for a lock the boxed process kept, and went on without it:\n" + err;
    return "";
}

class Boxes : public ::testing::TestWithParam<Row> {};

TEST_P(Boxes, HoldNoLockOtherProcessesOrThreadsNeed) {
    const Row& row = GetParam();
    if (qdtest::InChild()) {
        RunChildSide(row);
        return;
    }
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    launch.answers = row.answers;
    std::vector<std::string> neighbourProblem(row.answers.size(), "not run");
    std::vector<bool> threadLogged(row.answers.size());
    launch.whileUp = [&](std::size_t box) {
        if (box >= row.answers.size()) return;
        neighbourProblem[box] = NeighbourProblem(
            launch.exe, box, box == 0 ? std::vector<Button>{Button::kOk} : row.neighbourBoxes);
        // The child's thread logs from the second box on: the notice is shown by the first
        // initialisation, before the thread is started; and a line of a broken log would be
        // reported, which takes stateLock.
        if (box == 0 || row.logBroken) {
            threadLogged[box] = true;
            return;
        }
        qdtest::WriteFile(dir + "poke." + std::to_string(box), "1");
        threadLogged[box] = AwaitFile(dir + "poked." + std::to_string(box), kDeadlineMs);
    };
    const e2e::Outcome o = e2e::RunAnswering(launch);
    SCOPED_TRACE(o.transcript);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.extraBoxes, 0);
    ASSERT_EQ(o.boxes.size(), row.texts.size());
    for (std::size_t i = 0; i < row.texts.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i));
        EXPECT_NE(o.boxes[i].text.find(row.texts[i]), std::string::npos) << o.boxes[i].text;
        EXPECT_EQ(neighbourProblem[i], "") << "another process waited while the box was up";
        EXPECT_TRUE(threadLogged[i]) << "QDDebugLogLine of another thread waited";
    }
    // The neighbours' exclusions are all in the profile: the child's own write of the mode, made
    // once its boxes were answered, kept them.
    if (row.scene == Scene::kAbortRedirectAll) {
        const std::string profile = qdtest::ReadFile(dir + e2e::kIni);
        EXPECT_NE(profile.find("DIAGNOSTIC_MODE=1"), std::string::npos) << profile;
        EXPECT_NE(profile.find("EXCLUDE_LINE=neighbour.cpp,0;neighbour.cpp,1;neighbour.cpp,2"),
                  std::string::npos)
            << profile;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBox, Boxes, ::testing::ValuesIn(kRows), RowName);

}  // namespace
