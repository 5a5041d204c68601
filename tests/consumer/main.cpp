// A C++ client of the installed library: the macros inside a template and a lambda, a
// comparison of strings, then the same check of QDDIAGNOSTIC.TXT as the C client.
#include <QDDebugApi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log_check.h"

namespace {

template <typename T>
int AssertNotEmpty(const std::vector<T>& items) {
    const int line = __LINE__ + 1;
    QD_ASSERT(!items.empty());
    return line;
}

}  // namespace

int main() {
    if (!QDDebugInit(false)) return 1;
    QDDebugSetAssertMode(MODE_LOG);
    QDDebugSetEnable(true);

    const int assertLine = AssertNotEmpty(std::vector<std::string>());
    const int assertCount = QDDebugGetMessagesCount();
    const std::string name = "settings";
    auto trace = [&name]() {
        const int line = __LINE__ + 1;
        QD_TRACE("opened %s", name.c_str());
        return line;
    };
    const int traceLine = trace();
    const int traceCount = QDDebugGetMessagesCount();
    const int equalLine = __LINE__ + 1;
    QD_ASSERT_EQ(name, "profile");

    const char* log = QDDebugGetLogFileName();
    const bool ok = assertCount == 1 && traceCount == 2 && QDDebugGetMessagesCount() == 3 &&
                    LogHasLine(log, "ASSERT", 1, __FILE__, assertLine, "!items.empty()") &&
                    LogHasLine(log, "TRACE", 2, __FILE__, traceLine, "opened settings") &&
                    LogHasLine(log, "ASSERT", 3, __FILE__, equalLine,
                               "name == \"profile\" (\"settings\" vs \"profile\")");
    QDDebugSetEnable(false);
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", log);
    return ok ? 0 : 1;
}
