// The system log as an output: every message that goes to the log goes there too, after its
// log line is written, while DIAGNOSTIC_SYSLOG is 1 (the journal or /dev/log on POSIX, the
// Application log on Win32: platform.h's system log).
#ifndef QD_OUTPUT_SYSTEM_LOG_H
#define QD_OUTPUT_SYSTEM_LOG_H

#include "output/message.h"

namespace qd {

// DIAGNOSTIC_SYSLOG as an initialisation reads it: on looks for the system log again (a
// journal started since, say) and sends from then on; off sends nothing. Called with stateLock
// held.
void StartSystemLog(bool on);

// Sends the record of a message whose line the log has just stamped and written (LogMessage:
// its counter, its text, its frame lines as the log has them), when DIAGNOSTIC_SYSLOG is on.
// It allocates nothing, takes no lock and never waits (platform::SystemLogSend), so that the
// record of the process's own crash is sent too, from the crash's sink (LogCrash, after the
// crash's line). The severity follows the kind: 2 for a critical error and a crash, 3 for an
// assertion and every other kind, 5 for the library's notice, 6 for a trace. Needs no lock.
void SendToSystemLog(const Message& message);

}  // namespace qd

#endif
