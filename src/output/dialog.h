// The Abort/Retry/Ignore dialog for failed assertions, critical errors and the library's own
// failure reports.
#ifndef QD_OUTPUT_DIALOG_H
#define QD_OUTPUT_DIALOG_H

#include "platform/platform.h"

namespace qd {

constexpr int kDialogTextSize = 10000;

// Shows the message and acts on the answer. Does nothing while the engine is disabled or while
// another dialog of the library is on screen. Takes stateLock. The first frames of stack, when
// given, follow the box's text.
void ShowAssertDialog(const char* path, int line, const char* text, int kind,
                      const platform::CallStack* stack = nullptr);

}  // namespace qd

#endif
