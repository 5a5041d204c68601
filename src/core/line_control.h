// Edits of the exclude list (made to the profile's list and taken from there) and of the
// force-to-log list (kept in memory), behind the line exports and the dialog's "redirect this
// assertion", which dispatch carries out.
#ifndef QD_CORE_LINE_CONTROL_H
#define QD_CORE_LINE_CONTROL_H

namespace qd {

// Removes (enable) or adds the key of (path, line) in EXCLUDE_LINE as the profile holds it now,
// writes the whole list back and takes it as this process's list, all under the profile lock,
// so that no edit another process made meanwhile is undone. Before the first initialisation the
// edit is made in memory only. A null path, or one whose key would hold a line break, changes
// nothing. Takes stateLock.
void SetLineEnable(const char* path, int line, bool enable);

// Adds (force) or removes the key of (path, line) in forceToLogLines; a null path, or one whose
// key would hold a line break, changes nothing. Takes stateLock.
void SetLineForceToLog(const char* path, int line, bool force);

}  // namespace qd

#endif
