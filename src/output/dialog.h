// The Abort/Retry/Ignore dialog for failed assertions, critical errors and the library's own
// failure reports. It asks and returns what the person chose, which core carries out
// (ActOnAnswer, core/dispatch.h). In a run nobody watches it asks nobody (output/box.h) and
// says so, so that its caller can log the message in the box's place.
#ifndef QD_OUTPUT_DIALOG_H
#define QD_OUTPUT_DIALOG_H

#include "output/answer.h"
#include "output/message.h"

namespace qd {

constexpr int kDialogTextSize = 10000;

// Whether a dialog asked for now would show (or tell) its box: the engine is enabled and no
// other dialog of the library is up. A caller that knows it will not need the message's text
// otherwise asks first, so that a message whose box will not come costs no stack.
bool DialogWillShow();

// Shows a client's message and returns the answer, about the message's location. Does nothing
// (kContinue) unless DialogWillShow. Unattended, the box is told and answered Ignore, and *told
// set: what the box showed belongs in the log in its place, as the caller decides. The text is
// shown in its bounded shape (formats/box_text.h); when the message has a stack, the box's frame
// lines in its bytes follow, with the count of the frames they leave out, said to be in the log
// when logged (the caller has logged the message) or when the box is told (its caller logs a
// told box's message with a stack in its place). Takes stateLock.
Answer ShowAssertDialog(const Message& message, bool logged, bool* told);

// The same box for one of the library's own failure reports (output/reports.h), whose text, one
// line of bounded length that may hold a path, is shown whole.
Answer ShowReportDialog(const Message& message, bool* told);

}  // namespace qd

#endif
