// The assertion dialog: composes the text, shows the modal box over the caller's active window,
// asks the follow-up question of an Abort, tells the person when Retry finds no debugger, and
// returns the answer. It changes no setting itself and writes no log: redirecting, and logging a
// told box's message in its place, belong to its callers. In a run nobody watches the box is
// told and answered Ignore.
#include "output/dialog.h"

#include <cstdio>
#include <cstring>

#include "QDDebugApi.h"
#include "core/state/scopes.h"
#include "formats/box_text.h"
#include "output/box.h"
#include "output/stack_lines.h"
#include "platform/interactive.h"
#include "platform/platform.h"

namespace qd {

namespace {

const char kExpressionHead[] = "Expression: ";
const char kDialogFormat[] =
    "%s\nProgram: %s\nFile: %s\nLine: %d\n\n%s%s\n\n"
    "(Press Retry to debug the application)\n";
const char kRedirectThis[] =
    "Do you want to redirect this assertion to log file and continue execution of the program?";
const char kRedirectAll[] =
    "Do you want to redirect all assertion to log file and continue execution of the program?";
const char kNoDebugger[] = "No Just-in-Time Debugger detected";

int AskAbortRetryIgnore(const char* message) {
    platform::WindowHandle owner = platform::ActiveWindow();
    const bool ownerEnabled = owner != nullptr && platform::WindowIsEnabled(owner);
    const DialogScope showing;
    try {
        return ShowBox(
            owner, message,
            platform::kMbAbortRetryIgnore | platform::kMbIconError | platform::kMbTaskModal);
    } catch (const platform::ThreadUnwind&) {
        throw;
    } catch (...) {
        if (owner != nullptr) platform::WindowEnable(owner, ownerEnabled);
        return platform::kIdIgnore;
    }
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

DialogAnswer Asked(int answer, int kind) {
    switch (answer) {
        case platform::kIdIgnore: return DialogAnswer::kContinue;
        case platform::kIdRetry: return OnRetry();
        case platform::kIdAbort: return OnAbort(kind);
        default: return DialogAnswer::kEndProcess;
    }
}

// The box's text for the message into out: the heading, where it comes from, the text (a
// client's in its bounded shape, formats/box_text.h) and, when the message carries its stack,
// the frame lines its record holds, at most kBoxFrames, and the count of the ones left out.
void Compose(const Message& m, bool shaped, bool inLog, char* out, std::size_t size) {
    const char* heading = m.kind == KIND_CRITICAL ? "*** Critical Assertion Falied! ***"
                                                  : "*** Assertion Falied! ***";
    const char* text = m.text != nullptr ? m.text : "";
    // Static for the reason the box's text is (Dialog).
    static char expression[kBoxExpressionRoom];
    if (shaped) {
        ShapeBoxExpression(text, sizeof kExpressionHead - 1, expression, sizeof expression);
        text = expression;
    }
    // An over-long path is cut to the box's text buffer.
    if (std::snprintf(out, size, kDialogFormat, heading, State().modulePath,
                      m.path != nullptr ? m.path : "", m.line, kExpressionHead, text) < 0) {
        out[0] = '\0';
    }
    if (m.stack != nullptr && m.bytes != nullptr) {
        AppendStackToBox({m.bytes->boxFrames(), m.bytes->boxFramesLength(), m.stack->count, inLog},
                         out, size, std::strlen(out));
    }
}

Answer Dialog(const Message& m, bool shaped, bool logged, bool* told) {
    StateLockScope lock;
    *told = false;
    Answer answer{DialogAnswer::kContinue, m.path, m.line};
    if (!DialogWillShow()) return answer;
    // Read once: a report made while a real box is up may read the profile again.
    const bool unattended = BoxesUnattended();

    // The text is kept off the reporting thread's stack, which may be 16 KiB. One buffer serves:
    // it is used under stateLock, and a dialog asked for while this one's box is up shows
    // nothing (DialogWillShow), so no other text is composed before the box has been answered.
    static char message[kDialogTextSize];
    // A told box's message with a stack is logged in its place by its caller.
    Compose(m, shaped, logged || unattended, message, sizeof message);

    // A told box's message is logged by the caller once the box has been told, with
    // dialogActive clear: a failure to write it is reported in turn (told, never logged), not
    // dropped as a report made while a box is up.
    *told = unattended;
    answer.act = Asked(AskAbortRetryIgnore(message), m.kind);
    return answer;
}

}  // namespace

bool DialogWillShow() { return g_bQDDebugEnable && !State().dialogActive; }

Answer ShowAssertDialog(const Message& m, bool logged, bool* told) {
    return Dialog(m, true, logged, told);
}

Answer ShowReportDialog(const Message& m, bool* told) { return Dialog(m, false, false, told); }

}  // namespace qd
