// The system log as an output: every message that goes to the log goes there too, after its
// log line is written, while DIAGNOSTIC_SYSLOG is 1 (the journal or /dev/log on POSIX, the
// Application log on Win32: platform.h's system log).
#ifndef QD_OUTPUT_SYSTEM_LOG_H
#define QD_OUTPUT_SYSTEM_LOG_H

namespace qd {

// DIAGNOSTIC_SYSLOG as an initialisation reads it: on looks for the system log again (a
// journal started since, say) and sends from then on; off sends nothing. Called with stateLock
// held.
void StartSystemLog(bool on);

}  // namespace qd

#endif
