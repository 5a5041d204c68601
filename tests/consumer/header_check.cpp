// Compiled only: the public header under the strictest warnings, in every C++ standard checked.
#include <QDDebugApi.h>
#include <QDDebugApi.h>  // twice: the include guard holds

namespace check {

int HeaderCheckCxx(int value);

int HeaderCheckCxx(int value) {
    QD_ASSERT(value > 0);
    QD_CRITICAL("critical");
    QD_TRACE("plain");
    QD_TRACE("value %d", value);
    QDDebugLine(__FILE__, __LINE__, nullptr, KIND_TRACE);
    QDDebugLogLine(__FILE__, __LINE__, "text", KIND_ASSERT);
    QDDebugTrace("%s", "no location");
    QDDebugSetAssertMode(MODE_LOG | MODE_DIALOG);
    QDDebugSetTraceNotify(QDDebugGetTraceNotify());
    QDDebugSetLineEnable("file", 1, QDDebugIsLineEnable("file", 1));
    QDDebugSetLineForceToLog("file", 1, QDDebugIsLineForceToLog("file", 1));
    QDDebugSetEnable(QDDebugGetEnable() && g_bQDDebugEnable);
    return QDDebugInit(false) + QDDebugGetAssertMode() + QDDebugGetMessagesCount() +
           (QDDebugGetLogFileName() != nullptr) + (QDDebugGetIniFileName() != nullptr) +
           MODE_NOTIFY + KIND_CRITICAL;
}

}  // namespace check
