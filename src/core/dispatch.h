// Dispatch's steps that the rest of core/ calls: carrying out every answer, and whether a
// message carries its call stack. QDDebugLine itself is the export of QDDebugApi.h.
#ifndef QD_CORE_DISPATCH_H
#define QD_CORE_DISPATCH_H

#include "QDDebugApi.h"
#include "core/state/state.h"
#include "output/answer.h"

namespace qd {

// Whether a message of this kind carries its stack, by the profile's DIAGNOSTIC_STACK: none at
// 0 (or below), the stack of assertions and critical errors at 1, of traces as well from 2 on.
// Other kinds are routed as assertions.
inline bool StackWanted(int kind) {
    const int setting = LoadStackSetting();
    return setting > 0 && (kind != KIND_TRACE || setting >= 2);
}

// Carries out an answer: nothing, a break (now, or once the host notification returns), the
// answer's location forced to the log, log mode for every assertion (written to the profile,
// whose report, should one come, is carried out in turn), or the end of the process. The one
// place that acts on an answer: the dialog's for a message, and a failure report's, which the
// steps below core hand up (output/answer.h). Takes stateLock, and nothing for kContinue.
void ActOnAnswer(const Answer& answer);

}  // namespace qd

#endif
