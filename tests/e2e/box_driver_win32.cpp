// BoxDriver on Win32: the child is a separate process; a BoxPresser of this process finds each
// box of the child by the library's title, reads its text and button set, and presses the
// scripted button. The just-in-time debugger key is made present or absent before the child
// starts, since the library looks for it at its first initialisation; the child stands in for
// the debugger itself with a vectored exception handler. Callers hold the lock "aedebug".
#include <windows.h>

#include "aedebug_key.h"
#include "box_driver.h"
#include "box_presser.h"

namespace e2e {

namespace {

int IdOf(Button button) {
    switch (button) {
        case Button::kOk: return IDOK;
        case Button::kAbort: return IDABORT;
        case Button::kRetry: return IDRETRY;
        case Button::kIgnore: return IDIGNORE;
        case Button::kYes: return IDYES;
        case Button::kNo: return IDNO;
        case Button::kClose: return IDCANCEL;  // no such button: the presser closes the box
    }
    return IDCANCEL;
}

std::string ButtonSet(const std::vector<int>& ids) {
    if (ids == std::vector<int>{IDABORT, IDRETRY, IDIGNORE}) return kAbortRetryIgnore;
    if (ids == std::vector<int>{IDYES, IDNO}) return kYesNo;
    if (ids == std::vector<int>{IDOK}) return kOkOnly;
    std::string other = "buttons";
    for (int id : ids) other += " " + std::to_string(id);
    return other;
}

// Starts the child with QD_TEST_CHILD and the extra variables set in this process meanwhile.
bool Start(const Launch& l, PROCESS_INFORMATION* pi) {
    std::vector<std::string> names = {"QD_TEST_CHILD"};
    SetEnvironmentVariableA("QD_TEST_CHILD", "1");
    for (const std::string& pair : l.env) {
        std::size_t eq = pair.find('=');
        names.push_back(pair.substr(0, eq));
        SetEnvironmentVariableA(names.back().c_str(), pair.c_str() + eq + 1);
    }
    std::string cmd = "\"" + l.exe + "\" " + CurrentTestFilter() + " --gtest_color=no";
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    BOOL ok = CreateProcessA(l.exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             l.cwd.empty() ? nullptr : l.cwd.c_str(), &si, pi);
    for (const std::string& name : names) SetEnvironmentVariableA(name.c_str(), nullptr);
    return ok != FALSE;
}

}  // namespace

Outcome RunAnswering(const Launch& l) {
    Outcome o;
    qdtest::AeDebugKeyScope key(l.debugger);
    PROCESS_INFORMATION pi{};
    if (!Start(l, &pi)) return o;
    std::vector<qdtest::BoxAnswer> script;
    for (Button b : l.answers) script.push_back({kBoxTitle, IdOf(b)});
    {
        qdtest::BoxPresser presser(script, 60000, pi.dwProcessId);
        if (WaitForSingleObject(pi.hProcess, 90000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            o.status = static_cast<int>(code);
        } else {
            TerminateProcess(pi.hProcess, 0xDEAD);
        }
        // The presser records a box just after pressing it, so the child may end first; once
        // it has ended no box can come, and the presser is stopped as it goes out of scope.
        for (int i = 0; i < 50 && presser.Seen().size() < script.size(); ++i) Sleep(10);
        for (const qdtest::SeenBox& seen : presser.Seen())
            o.boxes.push_back({seen.text, ButtonSet(seen.buttons)});
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return o;
}

}  // namespace e2e
