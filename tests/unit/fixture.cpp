#include "fixture.h"

#include <cstdlib>

namespace qdtest {

int CounterOf(const std::string& line) {
    // Date and time take 18 characters; the kind word and one blank follow.
    for (const char* word : {"CRITICAL ERROR ", "ASSERT ", "TRACE "}) {
        std::string w(word);
        if (line.compare(18, w.size(), w) == 0) return std::atoi(line.c_str() + 18 + w.size());
    }
    return -1;
}

void ResetState() {
    qd::DiagnosticState& s = qd::State();
    const qd::platform::RecursiveLock lock = s.stateLock;
    const qd::platform::GuardHandle guard = s.logSemaphore;
    const bool attached = s.attached;
    s = qd::InitialState();
    s.stateLock = lock;
    s.logSemaphore = guard;
    s.attached = attached;
    g_bQDDebugEnable = false;
}

}  // namespace qdtest
