// The demo: a small host program that reports through QDDebugApi the way an application does,
// in each of the library's routes, then prints the log and the profile it leaves beside itself.
//
//   1. The first initialisation creates QDDIAGNOSTIC.INI from its template (engine disabled) and
//      starts QDDIAGNOSTIC.TXT.
//   2. Log mode: assertions and traces become log lines.
//   3. Dialog mode: a failed assertion opens the Abort/Retry/Ignore box (on the terminal here).
//   4. Notification mode: messages go to the host's notification engine in its module KORAX17,
//      which this program has loaded (it links the sample module).
//   5. What qddiag, the companion tool, reads from the folder afterwards (tools/demo.sh runs it).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "QDDebugApi.h"
#include "korax17.h"

namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Heading(const char* text) { std::printf("\n== %s\n", text); }

int CountItems() { return 7; }

}  // namespace

int main() {
    Heading("First initialisation");
    if (!QDDebugInit(false)) {
        std::printf("initialisation failed\n");
        return 1;
    }
    std::printf("profile: %s\nlog:     %s\n", QDDebugGetIniFileName(), QDDebugGetLogFileName());
    std::printf("engine enabled: %d, mode: %d (a new profile leaves the engine disabled)\n",
                QDDebugGetEnable(), QDDebugGetAssertMode());
    QD_ASSERT(CountItems() > 10);  // disabled: not even evaluated past the flag

    Heading("Log mode");
    QDDebugSetEnable(true);  // written to the profile: DIAGNOSTIC_ENABLE=1
    int items = CountItems();
    QD_ASSERT(items > 10);
    QD_TRACE("loaded %d items", items);
    QDDebugLine("c:\\src\\legacy.cpp", 120, "reported without the macros", KIND_ASSERT);
    std::printf("three messages logged, counter now %d\n", QDDebugGetMessagesCount());

    Heading("Dialog mode");
    QDDebugSetAssertMode(MODE_DIALOG);  // written to the profile: DIAGNOSTIC_MODE=2
    std::printf("a failed assertion now opens the box; answer it (Ignore continues)\n");
    std::fflush(stdout);
    QD_ASSERT(items % 2 == 0);
    QD_TRACE("traces are still only logged");

    Heading("Notification mode");
    QDDebugSetAssertMode(MODE_NOTIFY);  // in memory only
    QD_ASSERT(items < 5);
    QDDebugTrace("a trace without a location: %s", "Unknown, line -1");
    std::printf("what the host's notification engine received:\n%s", KoraxJournal());

    Heading(QDDebugGetLogFileName());
    std::cout << ReadAll(QDDebugGetLogFileName());
    Heading(QDDebugGetIniFileName());
    std::cout << ReadAll(QDDebugGetIniFileName());

    Heading("The same from the command line");
    const std::string ini = QDDebugGetIniFileName();
    const std::string dir = ini.substr(0, ini.find_last_of("/\\") + 1);
    std::printf(
        "qddiag status %s      the files, the engine, the mode, the lists\n"
        "qddiag summary %s     counts by kind and location\n"
        "qddiag mode log %s    before an unattended run: no assertion box\n",
        dir.c_str(), dir.c_str(), dir.c_str());
    return 0;
}
