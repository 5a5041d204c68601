// show_box: puts the library's real assertion dialog on the screen, for the screenshots in
// docs/. It goes through the exports only: the first call creates the profile (engine off, so
// no release-build notice), then the engine is switched on in dialog mode and one assertion
// fails. On Win32 the dialog is answered Ignore after a minute if nobody has ended the program
// before; on POSIX ending the program takes its box along.
#ifdef _WIN32
#include <windows.h>

#include <thread>

#include "box_presser.h"
#endif

#include "QDDebugApi.h"

int main() {
    if (QDDebugGetIniFileName() == nullptr) return 1;
    QDDebugSetEnable(true);
    QDDebugSetAssertMode(MODE_DIALOG);
#ifdef _WIN32
    std::thread closer([] {
        Sleep(60000);
        qdtest::BoxPresser presser({{"Quadrel Diagnostic Library", IDIGNORE}}, 10000);
        presser.Finish();
    });
    closer.detach();
    QDDebugLine("C:\\src\\editor\\document.cpp", 1234, "pDocument != NULL", KIND_ASSERT);
#else
    QDDebugLine("src/editor/document.cpp", 1234, "pDocument != NULL", KIND_ASSERT);
#endif
    return 0;
}
