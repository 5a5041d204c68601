// The fault countdown over the backend's system-call table. An armed fault puts counting
// wrappers into the table, in front of the entries that were there, so the calls cost nothing
// extra while no fault is armed.
#include "system_call_faults.h"

#include <sys/mman.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <string>

namespace qd {
namespace platform {
namespace posix {

namespace {

struct FaultState {
    bool armed = false;
    SystemCallFault fault;
    SystemCalls beneath = kRealSystemCalls;  // what the wrappers forward to
    std::atomic<long long> counted{0};
    std::atomic<int> fired{0};
};

FaultState g_fault;

// Counts a call of entry; true when it is one the fault fails, with errno set. A fault that
// kills does so here, right before the call would have run.
bool FaultFires(SysCall entry) {
    const SystemCallFault& f = g_fault.fault;
    if (f.call != SysCall::kAny && f.call != entry) return false;
    const long long n = g_fault.counted.fetch_add(1) + 1;
    if (n < f.nth || n - f.nth >= f.times) return false;
    g_fault.fired.fetch_add(1);
    if (f.error == kKillProcess) raise(SIGKILL);
    errno = f.error;
    return true;
}

template <typename R>
R FailureValue() {
    return static_cast<R>(-1);
}
template <>
void* FailureValue<void*>() {
    return MAP_FAILED;
}
template <>
DIR* FailureValue<DIR*>() {
    return nullptr;
}
template <>
struct dirent* FailureValue<struct dirent*>() {
    return nullptr;
}

// The wrapper of one entry: fails when the countdown says so, else forwards.
template <auto Member, SysCall kEntry>
struct Counting;

template <typename R, typename... A, R (*SystemCalls::*Member)(A...), SysCall kEntry>
struct Counting<Member, kEntry> {
    static R Call(A... args) {
        if (FaultFires(kEntry)) return FailureValue<R>();
        return (g_fault.beneath.*Member)(args...);
    }
};

template <auto Member, SysCall kEntry>
void Wrap(SysCall chosen) {
    if (chosen == SysCall::kAny || chosen == kEntry)
        g_systemCalls.*Member = &Counting<Member, kEntry>::Call;
}

void WrapEntries(SysCall chosen) {
#define QD_WRAP_SYSTEM_CALL(entry, name, result, parameters, real) \
    Wrap<&SystemCalls::name, SysCall::entry>(chosen);
    QD_SYSTEM_CALLS(QD_WRAP_SYSTEM_CALL)
#undef QD_WRAP_SYSTEM_CALL
}

}  // namespace

SystemCalls& SystemCallTable() { return g_systemCalls; }

const SystemCalls& RealSystemCalls() { return kRealSystemCalls; }

void ArmSystemCallFault(const SystemCallFault& fault) {
    if (g_fault.armed) g_systemCalls = g_fault.beneath;
    g_fault.beneath = g_systemCalls;
    g_fault.fault = fault;
    if (g_fault.fault.nth < 1) g_fault.fault.nth = 1;
    if (g_fault.fault.times < 1) g_fault.fault.times = INT_MAX;
    g_fault.counted.store(0);
    g_fault.fired.store(0);
    g_fault.armed = true;
    WrapEntries(fault.call);
}

int SystemCallFaultsFired() { return g_fault.fired.load(); }

namespace {

std::string g_refusedPrefix;
int g_refusedError = 0;

int RefusingOpen(const char* path, int flags, mode_t mode) {
    if (std::strncmp(path, g_refusedPrefix.c_str(), g_refusedPrefix.size()) == 0) {
        errno = g_refusedError;
        return -1;
    }
    return kRealSystemCalls.open(path, flags, mode);
}

}  // namespace

void RefuseOpensUnder(const std::string& prefix, int error) {
    g_refusedPrefix = prefix;
    g_refusedError = error;
    g_systemCalls.open = &RefusingOpen;
}

void RestoreSystemCalls() {
    g_systemCalls = kRealSystemCalls;
    g_fault.armed = false;
    g_fault.beneath = kRealSystemCalls;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
