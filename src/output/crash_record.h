// The record of the process's own crash (DIAGNOSTIC_CRASH): the sink the platform hands a crash
// to, which counts it as the next message and writes it to the log whatever the engine, the mode
// and the line lists say (never to the host), and the switching of the capture on and off by
// the key's value.
#ifndef QD_OUTPUT_CRASH_RECORD_H
#define QD_OUTPUT_CRASH_RECORD_H

#include "platform/platform.h"

namespace qd {

// The values of DIAGNOSTIC_CRASH: nothing installed, crashes recorded, and on Win32 a minidump
// of the process beside the log as well. Any other value installs nothing, as 0.
constexpr int kCrashOff = 0;
constexpr int kCrashRecord = 1;
constexpr int kCrashRecordAndDump = 2;

// The platform's sink (platform::CrashSink).
void RecordCrash(const platform::CrashReport& report);

// Applies the key's value as an initialisation read it: the capture started, or changed, for 1
// and 2, with the minidump written to dumpPath for 2; stopped for anything else. Called with
// stateLock held.
void ApplyCrashSetting(int setting, const char* dumpPath);

}  // namespace qd

#endif
