// The Abort/Retry/Ignore dialog for failed assertions, critical errors and the library's own
// failure reports. It asks and returns what the person chose; the caller carries it out
// (core/dispatch.cpp for messages, output/reports.cpp for reports), with the two acts below
// that every caller does the same way.
#ifndef QD_OUTPUT_DIALOG_H
#define QD_OUTPUT_DIALOG_H

#include "platform/platform.h"

namespace qd {

constexpr int kDialogTextSize = 10000;

// Title of every box the library shows.
inline constexpr char kBoxTitle[] = "Quadrel Diagnostic Library";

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
// disabled or while another dialog of the library is on screen. Takes stateLock. The first
// frames of stack, when given, follow the box's text.
DialogAnswer ShowAssertDialog(const char* path, int line, const char* text, int kind,
                              const platform::CallStack* stack = nullptr);

// kBreak: breaks into the debugger at once, or, inside a host notification, once it has
// returned (breakPending). Called with stateLock held.
void BreakIntoDebugger();
// kEndProcess: ends the process at once with the status of an abort.
void EndProcessOnAnswer();

}  // namespace qd

#endif
