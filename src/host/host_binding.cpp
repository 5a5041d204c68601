// The host module's handle and its entries, resolved by name on the bound module.
#include "host/host_binding.h"

#include <cstdio>

#include "core/state/state.h"
#include "host/host_bridge.h"
#include "platform/platform.h"

namespace qd {

void BindHost() {
    char name[16];
    std::snprintf(name, sizeof name, "KORAX%d", 17);
    State().host.module = platform::FindLoadedModule(name);
}

void* ResolveHostEntry(void** entry, const char* name) {
    HostBinding& host = State().host;
    if (*entry == nullptr && host.module != nullptr) {
        *entry = platform::FindSymbol(host.module, name);
    }
    return *entry;
}

bool HostRunningWindows95() {
    HostBinding& host = State().host;
    if (host.appRunningWindows95 == nullptr &&
        ResolveHostEntry(&host.appRunningWindows95, "AppRunningWindows95") != nullptr) {
        using RunningWindows95Fn = int (*)();
        auto ask = reinterpret_cast<RunningWindows95Fn>(host.appRunningWindows95);
        // A host that fails to answer is taken for one that is not running Windows 95.
        try {
            CallIntoHost([&] { host.runningWindows95 = ask() != 0; });
        } catch (const platform::ThreadUnwind&) {
            throw;
        } catch (...) {
            host.runningWindows95 = false;
        }
    }
    return host.runningWindows95;
}

}  // namespace qd
