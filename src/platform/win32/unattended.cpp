// A process nobody watches, on Win32. A service or a task on a window station that is not
// visible would wait for ever on a message box no one can see (the Abort/Retry/Ignore box, a
// critical error, the release-build notice at every start); such a process tells the box on
// standard error and the debugger output instead and takes the harmless answer, as the POSIX
// build does without a terminal or display. A run whose profile says nobody is there
// (unattended) is told the same way.
#include <windows.h>

#include <string>

#include "platform/interactive.h"
#include "platform/platform.h"
#include "platform/win32/unattended.h"

namespace qd {
namespace platform {

bool RealDesktopVisible() {
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr) return false;  // no window station: no box can be shown at all
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    // When the flags cannot be read, nothing says the box would be unseen: it is shown.
    if (!GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The notice is enough here: a just-in-time debugger is registered with the system.
void DebuggerAttachHint() {}

namespace win32 {

namespace {

int HarmlessAnswer(unsigned style) {
    switch (style & kMbButtonMask) {
        case kMbAbortRetryIgnore: return kIdIgnore;
        case kMbYesNo: return kIdNo;
        default: return kIdOk;
    }
}

const char* NameOf(int id) {
    switch (id) {
        case kIdIgnore: return "Ignore";
        case kIdNo: return "No";
        default: return "OK";
    }
}

void ToStandardError(const std::string& text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;  // a service has none
    DWORD written = 0;
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int AnswerUnseenBox(const char* text, const char* title, unsigned style, const char* why,
                    bool oneLine) {
    const int answer = HarmlessAnswer(style);
    try {
        const std::string header = std::string(title != nullptr ? title : "");
        const std::string body = text != nullptr ? text : "";
        const std::string reason =
            "(" + std::string(why != nullptr ? why : "") + "; answered " + NameOf(answer) + ")\n";
        // A text of one line told without asking goes on one line: the notice that every start
        // of a program in a run nobody watches tells adds one line to standard error, not three.
        const bool single = oneLine && body.find('\n') == std::string::npos;
        const std::string told =
            single ? header + ": " + body + " " + reason : header + "\n" + body + "\n" + reason;
        ToStandardError(told);
        OutputDebugStringA(told.c_str());
    } catch (...) {
        // Out of memory while building the text: the answer is what matters.
    }
    return answer;
}

}  // namespace win32
}  // namespace platform
}  // namespace qd
