// BoxDriver on Win32: the child is a separate process; a BoxPresser of this process finds each
// box of the child by the library's title, reads its text, its button set and where it and its
// buttons are, and presses the scripted button. The just-in-time debugger key is made present
// or absent before the child starts, since the library looks for it at its first
// initialisation; the child stands in for the debugger itself with a vectored exception
// handler. What the child writes to standard error is the transcript. Callers hold the lock
// "aedebug".
#include <windows.h>

#include "aedebug_key.h"
#include "box_driver.h"
#include "box_presser.h"
#include "child.h"
#include "files.h"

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

Rect RectOf(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

Outcome RunAnswering(const Launch& l) {
    Outcome o;
    qdtest::AeDebugKeyScope key(l.debugger);
    qdtest::ChildOptions options;
    options.env = l.env;
    options.env.push_back(std::string(qdtest::kChildVariable) + "=1");
    options.cwd = l.cwd;
    options.stderrPath = qdtest::FreshDir("stderr") + "stderr.txt";
    qdtest::Child child(l.exe, {qdtest::CurrentTestFilter(), "--gtest_color=no"}, options);
    if (!child.started()) return o;
    std::vector<qdtest::BoxAnswer> script;
    for (Button b : l.answers) script.push_back({kBoxTitle, IdOf(b)});
    {
        qdtest::BoxPresser presser(script, 60000, static_cast<DWORD>(child.pid()), l.whileUp);
        const int status = child.Wait(90000);
        if (status != qdtest::Child::kStillRunning) o.status = status;
        // The presser records a box just after pressing it, so the child may end first; once
        // it has ended no box can come, and the presser is stopped as it goes out of scope.
        for (int i = 0; i < 50 && presser.Seen().size() < script.size(); ++i) Sleep(10);
        for (const qdtest::SeenBox& seen : presser.Seen()) {
            Box box{seen.text,           ButtonSet(seen.buttons), "",
                    RectOf(seen.window), RectOf(seen.workArea),   {}};
            for (const RECT& r : seen.buttonRects) box.buttonRects.push_back(RectOf(r));
            o.boxes.push_back(box);
        }
    }
    for (char c : qdtest::ReadFile(options.stderrPath))
        if (c != '\r') o.transcript.push_back(c);
    return o;
}

}  // namespace e2e
