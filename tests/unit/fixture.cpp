// The fixture's helpers: log lines read with the library's reader, and the state put back.
#include "fixture.h"

#include "formats/log_line.h"

namespace qdtest {

int CounterOf(const std::string& line) {
    qd::LogLineFields f{};
    return qd::ParseLogLine(line, &f) ? f.counter : -1;
}

void ResetState() {
    qd::DiagnosticState& s = qd::State();
    const qd::platform::RecursiveLock lock = s.stateLock;
    const qd::platform::GuardHandle guard = s.logGuard;
    const bool attached = s.attached;
    s = qd::InitialState();
    s.stateLock = lock;
    s.logGuard = guard;
    s.attached = attached;
    g_bQDDebugEnable = false;
}

}  // namespace qdtest
