// QDDebugLine: the one place that knows the order of the routing steps. A message goes to the
// host's notification engine, the log, the dialog, several of these, or nowhere, by mode, kind
// and the line lists; notifyDepth governs host notifications and dialogs nested on one thread.
// Each message is one record (output/message.h), built here and handed to every output; its
// stack is captured, and its frames described once, only when the log or a box is due. The
// dialog and the failure reports only ask; every answer is carried out here (ActOnAnswer).
#include "core/dispatch.h"

#include "core/state/scopes.h"
#include "filters/line_list.h"
#include "host/host_bridge.h"
#include "output/dialog.h"
#include "output/log.h"
#include "output/message.h"
#include "platform/interactive.h"
#include "platform/platform.h"
#include "profile/settings.h"

namespace qd {

namespace {

// Status of a process the user ended from the dialog: the one the C runtime gives an abort, so
// that whoever started the process does not take the user's abort for success.
constexpr unsigned kAbortExitStatus = 3;

bool HasBits(int value, int bits) { return (value & bits) == bits; }

// kBreak: breaks into the debugger at once, or, inside a host notification, once it has
// returned (breakPending).
void BreakIntoDebugger() {
    DiagnosticState& s = State();
    if (s.notifyDepth == 0) {
        platform::DebugBreak();
    } else {
        s.breakPending = true;  // broken after the host notification returns
    }
}

// Notification mode: the message goes to the host only, and a break the user asked for during
// the notification happens once it has returned.
void DispatchToHost(const Message& m) {
    const CancellationOffScope noCancellation;  // the host's code may reach cancellation points
    DiagnosticState& s = State();
    // Outside every notification no break can be due: one that is was asked for in a
    // notification that a fork() left behind in another thread (state.cpp).
    if (s.notifyDepth == 0) s.breakPending = false;
    try {
        const NotificationScope inside;
        NotifyHost(m);
    } catch (const platform::ThreadUnwind&) {
        throw;  // the host ended the thread: that is not ours to stop
    } catch (...) {
        // The host's failures are its own; the client's code goes on.
    }
    if (s.breakPending) {
        s.breakPending = false;
        platform::DebugBreak();
    }
}

// The log step: the record's line, and the answer to the report its failure raised.
void Log(MessageRecord& record) {
    Answer reported;
    LogMessage(record.Built(StackWanted(record.message().kind)), &reported);
    ActOnAnswer(reported);
}

// The dialog step: the box, the message logged in its place when nobody was asked (unless the
// route has logged it already), and the answer. The frames are described before the box only
// when it will come.
void Show(MessageRecord& record, bool logged) {
    if (DialogWillShow()) record.Built(StackWanted(record.message().kind));
    bool told = false;
    const Answer answer = ShowAssertDialog(record.message(), logged, &told);
    if (told && !logged) Log(record);
    ActOnAnswer(answer);
}

// A critical message shows its dialog and is not logged (in a run nobody watches, it is logged,
// once, in the box's place). Inside a notification the dialog runs in notification mode one
// level deeper, so that reports made during it go to the host and a Retry is deferred until the
// notification returns.
void ShowCritical(MessageRecord& record) {
    const bool inNotification = State().notifyDepth > 0;
    try {
        const NotifyModeScope notifyMode(inNotification);
        const NotificationScope deeper(inNotification);
        Show(record, false);
    } catch (const platform::ThreadUnwind&) {
        throw;
    } catch (...) {
    }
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

// While the mode is 0, initialises; false when that failed. The answer to a report raised on
// the way is carried out before the message goes on.
bool Ready(DiagnosticState& s) {
    if (s.assertMode != 0) return true;
    Answer reported;
    const bool ready = Initialize(false, &reported);
    ActOnAnswer(reported);
    return ready;
}

}  // namespace

void ActOnAnswer(const Answer& answer) {
    if (answer.act == DialogAnswer::kContinue) return;
    // QDDebugLogLine comes without stateLock; a profile write and the notice of a break without
    // a debugger reach cancellation points.
    StateLockScope lock;
    switch (answer.act) {
        case DialogAnswer::kContinue: return;
        case DialogAnswer::kBreak: BreakIntoDebugger(); return;
        case DialogAnswer::kRedirectLocation:
            SetLineForceToLog(answer.path, answer.line, true);
            return;
        case DialogAnswer::kRedirectAll: {
            Answer reported;
            SetAssertMode(MODE_LOG, &reported);
            ActOnAnswer(reported);
            return;
        }
        case DialogAnswer::kEndProcess: platform::EndProcess(kAbortExitStatus); return;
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
    if (!Ready(s)) return;
    if (!g_bQDDebugEnable) return;
    if (s.assertMode == MODE_NOTIFY) {
        MessageRecord record(path, line, text, kind);
        DispatchToHost(record.message());
        return;
    }

    CountMessage();
    bool forced = false;
    if (!ListsLetThrough(s, path, line, &forced)) return;
    forced = forced || s.notifyDepth > 1;
    MessageRecord record(path, line, text, kind);  // its stack only once it is logged or shown

    if (kind == KIND_CRITICAL && !forced && !HasBits(s.assertMode, MODE_NOTIFY | MODE_LOG)) {
        ShowCritical(record);
        return;
    }
    const bool logged =
        HasBits(s.assertMode, MODE_LOG) || kind == KIND_CRITICAL || kind == KIND_TRACE || forced;
    if (logged) Log(record);
    // A message logged above is not logged again by a dialog nobody is asked.
    if (!forced && kind != KIND_TRACE && HasBits(s.assertMode, MODE_DIALOG)) Show(record, logged);
}

// The log step on its own, without stateLock: the line, and the stack when the profile asks
// for one.
extern "C" QDDEBUG_API void QDDEBUG_CALL QDDebugLogLine(const char* path, int line,
                                                        const char* text, int kind) {
    platform::CrashCaptureSeeThread();  // every other export sees it as it takes stateLock
    MessageRecord record(path, line, text, kind);
    Log(record);
}
