// The assertion dialog: composes the text, shows the modal box over the caller's active window,
// asks the follow-up question of an Abort, tells the person when Retry finds no debugger, and
// returns the answer. It changes no setting itself: redirecting belongs to its callers. In a run
// nobody watches the box is told and answered Ignore, and the message is logged instead.
#include "output/dialog.h"

#include <cstdio>
#include <cstring>

#include "QDDebugApi.h"
#include "core/state/scopes.h"
#include "output/box.h"
#include "output/log.h"
#include "output/stack_lines.h"
#include "platform/interactive.h"
#include "platform/platform.h"

namespace qd {

namespace {

// Status of a process the user ended from the dialog: the one the C runtime gives an abort, so
// that whoever started the process does not take the user's abort for success.
constexpr unsigned kAbortExitStatus = 3;

const char kDialogFormat[] =
    "%s\nProgram: %s\nFile: %s\nLine: %d\n\nExpression: %s\n\n"
    "(Press Retry to debug the application)\n";
const char kRedirectThis[] =
    "Do you want to redirect this assertion to log file and continue execution of the program?";
const char kRedirectAll[] =
    "Do you want to redirect all assertion to log file and continue execution of the program?";
const char kNoDebugger[] = "No Just-in-Time Debugger detected";

int AskAbortRetryIgnore(const char* message) {
    DiagnosticState& s = State();
    platform::WindowHandle owner = platform::ActiveWindow();
    const bool ownerEnabled = owner != nullptr && platform::WindowIsEnabled(owner);
    int answer = platform::kIdIgnore;
    s.dialogActive = true;
    try {
        answer = ShowBox(
            owner, message,
            platform::kMbAbortRetryIgnore | platform::kMbIconError | platform::kMbTaskModal);
    } catch (const platform::ThreadUnwind&) {
        s.dialogActive = false;
        throw;
    } catch (...) {
        if (owner != nullptr) platform::WindowEnable(owner, ownerEnabled);
        answer = platform::kIdIgnore;
    }
    s.dialogActive = false;
    return answer;
}

bool AskYesNo(const char* question) {
    return ShowBox(nullptr, question,
                   platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbTaskModal) ==
           platform::kIdYes;
}

// A debugger attached since initialisation takes the break too: the hint after the notice tells
// how to attach one.
DialogAnswer OnRetry() {
    if (State().jitDebuggerPresent || platform::DebuggerAttachedSinceStart()) {
        return DialogAnswer::kBreak;
    }
    ShowBox(nullptr, kNoDebugger, platform::kMbOk);
    platform::DebuggerAttachHint();
    return DialogAnswer::kContinue;
}

DialogAnswer OnAbort(int kind) {
    if (kind == KIND_CRITICAL) {
        return AskYesNo(kRedirectThis) ? DialogAnswer::kRedirectLocation
                                       : DialogAnswer::kEndProcess;
    }
    return AskYesNo(kRedirectAll) ? DialogAnswer::kRedirectAll : DialogAnswer::kEndProcess;
}

}  // namespace

DialogAnswer ShowAssertDialog(const char* path, int line, const char* text, int kind,
                              UnattendedLine logInstead, const platform::CallStack* stack) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (!g_bQDDebugEnable || s.dialogActive) return DialogAnswer::kContinue;
    // Read once: a report made while a real box is up may read the profile again.
    const bool unattended = BoxesUnattended();

    const char* heading =
        kind == KIND_CRITICAL ? "*** Critical Assertion Falied! ***" : "*** Assertion Falied! ***";
    char message[kDialogTextSize];
    // An over-long path or expression is cut to the box's text buffer.
    if (std::snprintf(message, sizeof message, kDialogFormat, heading, s.modulePath,
                      path != nullptr ? path : "", line, text != nullptr ? text : "") < 0) {
        message[0] = '\0';
    }
    if (stack != nullptr) AppendStackToBox(*stack, message, sizeof message, std::strlen(message));

    const int answer = AskAbortRetryIgnore(message);
    // The line is written once the box has been told, with dialogActive clear: a failure to
    // write it is reported in turn (told, never logged), not dropped as a report made while a
    // box is up.
    if (unattended && logInstead == UnattendedLine::kWrite) {
        WriteLogLine(path, line, text, kind, stack);
    }
    switch (answer) {
        case platform::kIdIgnore: return DialogAnswer::kContinue;
        case platform::kIdRetry: return OnRetry();
        case platform::kIdAbort: return OnAbort(kind);
        default: return DialogAnswer::kEndProcess;
    }
}

void BreakIntoDebugger() {
    DiagnosticState& s = State();
    if (s.notifyDepth == 0) {
        platform::DebugBreak();
    } else {
        s.breakPending = true;  // broken after the host notification returns
    }
}

void EndProcessOnAnswer() { platform::EndProcess(kAbortExitStatus); }

}  // namespace qd
