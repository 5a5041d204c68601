// Dispatch's one step that others may call: carrying out what the person chose in the dialog.
// QDDebugLine itself is the export of QDDebugApi.h.
#ifndef QD_CORE_DISPATCH_H
#define QD_CORE_DISPATCH_H

#include "output/dialog.h"

namespace qd {

// Carries out the dialog's answer for the message from (path, line): nothing, a break (now or
// once the host notification returns), this location forced to the log, log mode for every
// assertion (written to the profile), or the end of the process. Called with stateLock held.
void ActOnDialogAnswer(const char* path, int line, DialogAnswer answer);

}  // namespace qd

#endif
