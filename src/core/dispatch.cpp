// QDDebugLine: the one place that knows the order of the routing steps. A message goes to the
// host's notification engine, the log, the dialog, several of these, or nowhere, by mode, kind
// and the line lists; notifyDepth governs host notifications and dialogs nested on one thread.
// The dialog only asks; what the person chose is carried out here. Whether a message carries
// its call stack is decided here too, for QDDebugLine and QDDebugLogLine alike.
#include "core/dispatch.h"

#include "core/line_control.h"
#include "core/message_stack.h"
#include "core/state/scopes.h"
#include "filters/line_list.h"
#include "host/host_bridge.h"
#include "output/dialog.h"
#include "output/log.h"
#include "platform/interactive.h"
#include "platform/platform.h"
#include "profile/settings.h"

namespace qd {

namespace {

bool HasBits(int value, int bits) { return (value & bits) == bits; }

// Notification mode: the message goes to the host only, and a break the user asked for during
// the notification happens once it has returned.
void DispatchToHost(const char* path, int line, const char* text, int kind) {
    const CancellationOffScope noCancellation;  // the host's code may reach cancellation points
    DiagnosticState& s = State();
    ++s.notifyDepth;
    try {
        NotifyHost(path, line, text, kind);
    } catch (const platform::ThreadUnwind&) {
        --s.notifyDepth;  // the host ended the thread: that is not ours to stop
        throw;
    } catch (...) {
        // The host's failures are its own; the client's code goes on.
    }
    --s.notifyDepth;
    if (s.breakPending) {
        s.breakPending = false;
        platform::DebugBreak();
    }
}

// A critical message shows its dialog and is not logged (in a run nobody watches, the dialog
// logs it, once, in the box's place). Inside a notification the dialog runs in notification
// mode one level deeper, so that reports made during it go to the host and a Retry is deferred
// until the notification returns.
void ShowCritical(const char* path, int line, const char* text, MessageStack& stack) {
    DiagnosticState& s = State();
    const int savedMode = s.assertMode;
    if (s.notifyDepth > 0) {
        s.assertMode = MODE_NOTIFY;
        ++s.notifyDepth;
    }
    auto restore = [&] {
        if (s.notifyDepth > 1) {
            s.assertMode = savedMode;
            --s.notifyDepth;
        }
    };
    try {
        ActOnDialogAnswer(
            path, line,
            ShowAssertDialog(path, line, text, KIND_CRITICAL, UnattendedLine::kWrite, stack.get()));
    } catch (const platform::ThreadUnwind&) {
        restore();
        throw;
    } catch (...) {
    }
    restore();
}

// The line lists' verdict, as IsIncluded, IsExcluded and IsForcedToLog give it: false when the
// location is not included or is excluded, and *forced when it is forced to the log. The key is
// built at most once, and not again while the same few locations report; a list that has not
// changed since it judged one of them is not searched again.
bool ListsLetThrough(DiagnosticState& s, const char* path, int line, bool* forced) {
    *forced = false;
    if (path == nullptr || line < 0) return false;
    const bool include = s.includeLine.text[0] != '\0';
    const bool exclude = s.excludeLine.text[0] != '\0';
    const bool force = s.forceToLogLines.text[0] != '\0';
    if (!include && !exclude && !force) return true;
    LocationKey& where = *RecallLocationKey(path, line, &s.judged);
    if (include && !ListHasLocation(s.includeLine, where, &where.include)) return false;
    if (exclude && ListHasLocation(s.excludeLine, where, &where.exclude)) return false;
    *forced = force && ListHasLocation(s.forceToLogLines, where, &where.force);
    return true;
}

}  // namespace

void ActOnDialogAnswer(const char* path, int line, DialogAnswer answer) {
    // A profile write and the notice of a break without a debugger reach cancellation points.
    const CancellationOffScope noCancellation;
    switch (answer) {
        case DialogAnswer::kContinue: return;
        case DialogAnswer::kBreak: BreakIntoDebugger(); return;
        case DialogAnswer::kRedirectLocation: SetLineForceToLog(path, line, true); return;
        case DialogAnswer::kRedirectAll: SetAssertMode(MODE_LOG); return;
        case DialogAnswer::kEndProcess: EndProcessOnAnswer(); return;
    }
}

}  // namespace qd

using namespace qd;

extern "C" QDDEBUG_API void QDDEBUG_CALL QDDebugLine(const char* path, int line, const char* text,
                                                     int kind) {
    // The steps up to the line lists reach no cancellation point, and every step after them
    // keeps cancellation out itself: a filtered message costs no change of the thread's
    // cancellation state.
    BareStateLockScope lock;
    DiagnosticState& s = State();
    if (s.assertMode == 0 && !Initialize(false)) return;
    if (!g_bQDDebugEnable) return;
    if (s.assertMode == MODE_NOTIFY) {
        DispatchToHost(path, line, text, kind);
        return;
    }

    CountMessage();
    bool forced = false;
    if (!ListsLetThrough(s, path, line, &forced)) return;
    forced = forced || s.notifyDepth > 1;
    MessageStack stack(kind);  // captured only once the message is logged or shown

    if (kind == KIND_CRITICAL && !forced && !HasBits(s.assertMode, MODE_NOTIFY | MODE_LOG)) {
        ShowCritical(path, line, text, stack);
        return;
    }
    const bool logged =
        HasBits(s.assertMode, MODE_LOG) || kind == KIND_CRITICAL || kind == KIND_TRACE || forced;
    if (logged) WriteLogLine(path, line, text, kind, stack.get());
    if (!forced && kind != KIND_TRACE && HasBits(s.assertMode, MODE_DIALOG)) {
        // A message logged above is not logged again by a dialog nobody is asked.
        ActOnDialogAnswer(
            path, line,
            ShowAssertDialog(path, line, text, kind,
                             logged ? UnattendedLine::kNone : UnattendedLine::kWrite, stack.get()));
    }
}

// The log step on its own, without stateLock: the line, and the stack when the profile asks
// for one.
extern "C" QDDEBUG_API void QDDEBUG_CALL QDDebugLogLine(const char* path, int line,
                                                        const char* text, int kind) {
    platform::CrashCaptureSeeThread();  // every other export sees it as it takes stateLock
    MessageStack stack(kind);
    WriteLogLine(path, line, text, kind, stack.get());
}
