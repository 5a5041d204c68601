// The Abort/Retry/Ignore dialog for failed assertions, critical errors and the library's own
// failure reports. It asks and returns what the person chose; the caller carries it out
// (core/dispatch.cpp for messages, output/reports.cpp for reports), with the two acts below
// that every caller does the same way. In a run nobody watches it asks nobody (output/box.h) and
// logs the message in the box's place.
#ifndef QD_OUTPUT_DIALOG_H
#define QD_OUTPUT_DIALOG_H

#include "platform/platform.h"

namespace qd {

constexpr int kDialogTextSize = 10000;

// What an unattended dialog (output/box.h) leaves in the log in the box's place: the message as
// a line of its kind, or nothing, because the caller has logged it already or the log is what
// failed (a report about the log must not go to it).
enum class UnattendedLine { kWrite, kNone };

// What the person chose, follow-up questions included.
enum class DialogAnswer {
    kContinue,          // no box (disabled, or another one up), Ignore, or Retry without a
                        // debugger (the dialog has said so)
    kBreak,             // Retry with a debugger registered
    kRedirectLocation,  // Abort, then Yes, for a critical message: log this location from now on
    kRedirectAll,       // Abort, then Yes, for any other kind: log mode
    kEndProcess,        // Abort, then No, or a box that gave none of its buttons
};

// Shows the message and returns the answer. Does nothing (kContinue) while the engine is
// disabled or while another dialog of the library is on screen. Unattended, the box is told
// (answered Ignore) and the message logged as logInstead says. The first frames of stack, when
// given, follow the box's text, and its frame lines the message's line logged instead. Takes
// stateLock.
DialogAnswer ShowAssertDialog(const char* path, int line, const char* text, int kind,
                              UnattendedLine logInstead = UnattendedLine::kWrite,
                              const platform::CallStack* stack = nullptr);

// kBreak: breaks into the debugger at once, or, inside a host notification, once it has
// returned (breakPending). Called with stateLock held.
void BreakIntoDebugger();
// kEndProcess: ends the process at once with the status of an abort.
void EndProcessOnAnswer();

}  // namespace qd

#endif
