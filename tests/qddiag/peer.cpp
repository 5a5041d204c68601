// A program that uses the library the way an application does, for the qddiag tests. It runs
// from a copy in a folder of its own, so that its profile and log are there.
//
//   peer init     initialises; exit status 0 when QDDebugInit succeeded, 1 when it failed
//   peer paths    prints the profile's and the log's path as the library has them
//   peer report   reports a fixed set of messages from src/peer.cpp (see kReport below)
//   peer run      keeps logging "tick N" from line 7 and, each time the file edit.K appears,
//                 initialises again (so it reads what others wrote), excludes line 200 + K
//                 itself and answers with the file edited.K; ends when the file stop appears
//   peer enable   initialises, answers with the file ready, and as soon as the file go appears
//                 turns the engine on (QDDebugSetEnable writes DIAGNOSTIC_ENABLE=1)
//   peer race     initialises, turns the engine on and edits its own exclude list without a
//                 pause until the file stop appears: each round it adds and removes line 500,
//                 and in its first 30 rounds it adds line 100 + round for good (the file ready
//                 follows the first round). Then it makes one more edit and prints the number of
//                 rounds and, one to a line, the keys tool.cpp,101 to tool.cpp,120 that the list it
//                 holds does not exclude
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "QDDebugApi.h"

namespace {

const char kFile[] = "src/peer.cpp";

std::string Dir(const char* argv0) {
    const std::string exe = argv0;
    const std::size_t cut = exe.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

void Touch(const std::string& path) { std::ofstream(path) << "1\n"; }

int Report() {
    for (int i = 0; i < 3; ++i) QDDebugLine(kFile, 10, "x > 0", KIND_ASSERT);
    for (int i = 0; i < 2; ++i) QDDebugLine(kFile, 20, "ready", KIND_TRACE);
    QDDebugLine(kFile, 21, "two\nlines", KIND_TRACE);
    QDDebugLogLine(kFile, 30, "disk full", KIND_CRITICAL);
    QDDebugLine(kFile, 40, "last", KIND_ASSERT);
    return 0;
}

int Run(const std::string& dir) {
    if (!QDDebugInit(false)) return 1;
    QDDebugSetEnable(true);
    Touch(dir + "ready");
    long tick = 0;
    int step = 1;
    char text[64];
    while (!Exists(dir + "stop")) {
        std::snprintf(text, sizeof text, "tick %ld", ++tick);
        QDDebugLine(kFile, 7, text, KIND_TRACE);
        const std::string edit = dir + "edit." + std::to_string(step);
        if (Exists(edit)) {
            QDDebugInit(false);
            QDDebugSetLineEnable(kFile, 200 + step, false);
            std::snprintf(text, sizeof text, "step %d", step);
            QDDebugLogLine(kFile, 99, text, KIND_TRACE);
            Touch(dir + "edited." + std::to_string(step));
            ++step;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("%ld\n", tick);
    return 0;
}

int Enable(const std::string& dir) {
    if (!QDDebugInit(false)) return 1;
    Touch(dir + "ready");
    while (!Exists(dir + "go")) std::this_thread::yield();
    QDDebugSetEnable(true);
    return 0;
}

int Race(const std::string& dir) {
    if (!QDDebugInit(false)) return 1;
    QDDebugSetEnable(true);
    int round = 0;
    for (; round == 0 || !Exists(dir + "stop"); ++round) {
        QDDebugSetLineEnable(kFile, 500, false);
        QDDebugSetLineEnable(kFile, 500, true);
        if (round < 30) QDDebugSetLineEnable(kFile, 100 + round, false);
        if (round == 0) Touch(dir + "ready");
    }
    QDDebugSetLineEnable(kFile, 500, true);
    std::printf("%d\n", round);
    for (int line = 101; line <= 120; ++line)
        if (QDDebugIsLineEnable("tool.cpp", line)) std::printf("tool.cpp,%d\n", line);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "init") return QDDebugInit(false) ? 0 : 1;
    if (what == "paths") {
        const char* ini = QDDebugGetIniFileName();
        const char* log = QDDebugGetLogFileName();
        std::printf("%s\n%s\n", ini ? ini : "(null)", log ? log : "(null)");
        return ini && log ? 0 : 1;
    }
    if (what == "report") return Report();
    if (what == "run") return Run(Dir(argv[0]));
    if (what == "enable") return Enable(Dir(argv[0]));
    if (what == "race") return Race(Dir(argv[0]));
    std::fprintf(stderr, "usage: peer init|paths|report|run|enable|race\n");
    return 2;
}
