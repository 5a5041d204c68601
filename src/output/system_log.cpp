// The system log as an output (system_log.h).
#include "output/system_log.h"

#include "core/state/state.h"
#include "platform/platform.h"

namespace qd {

// Opened before the flag is set: a record is sent only once the system log was looked for.
void StartSystemLog(bool on) {
    if (on) platform::SystemLogOpen();
    StoreSystemLogSetting(on);
}

}  // namespace qd
