// Edits of the exclude list (written through to the profile) and of the force-to-log list
// (kept in memory), behind the line exports and the dialog's "redirect this assertion", which
// dispatch carries out.
#ifndef QD_CORE_LINE_CONTROL_H
#define QD_CORE_LINE_CONTROL_H

namespace qd {

// Removes (enable) or adds the key of (path, line) in EXCLUDE_LINE and writes the whole list to
// the profile. A null path changes nothing. Takes stateLock.
void SetLineEnable(const char* path, int line, bool enable);

// Adds (force) or removes the key of (path, line) in forceToLogLines. Takes stateLock.
void SetLineForceToLog(const char* path, int line, bool force);

}  // namespace qd

#endif
