// The crash capture on POSIX: handlers of the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) on the threads' alternate stacks, and the terminate handler beside them; their
// install, their removal, and what a handler does with a crash.
//
// A handler records the crash (recorder.h: once, whatever handlers the crash passes through),
// then passes the signal on as it would have gone without us: to the previous handler with its
// own mask and flags, when there was one (the client's, a sanitizer's); else to the default
// action, which ends the process with the signal's status and its core dump. A fault comes
// again when its instruction runs again, so the handler then only returns; a signal that was
// sent is raised once more. A sent signal that was ignored is not recorded at all: without us
// nothing would have happened.
//
// The handlers are installed with SA_NODEFER, so that a fault inside the recording (a broken
// stack under the unwinder, a module unmapped meanwhile) comes back to the handler, which then
// jumps out of the step it broke (recorder.h) and goes on with the rest.
//
// Removal puts back the previous handler of each signal where ours is still the one installed.
// Where a client installed its own over ours since, ours stays in that handler's chain and passes
// everything straight on; it is not installed again on top of the client's.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/crash/alt_stacks.h"
#include "platform/posix/crash/recorder.h"
#include "platform/posix/crash/uncaught.h"
#include "platform/posix/locks/fork_safe_mutex.h"
#include "platform/posix/stack/crash_stack.h"

namespace qd {
namespace platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

struct Slot {
    struct sigaction previous;
    bool ours;  // our handler is in this signal's chain: installed by us, not taken away
};
Slot g_slots[kSignalCount];

Slot* SlotOf(int sig) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kCrashSignals[i] == sig) return &g_slots[i];
    return nullptr;
}

// ---- What happened ---------------------------------------------------------------------------

CrashSignal SignalOf(int sig) {
    switch (sig) {
        case SIGSEGV: return CrashSignal::kSegv;
        case SIGBUS: return CrashSignal::kBus;
        case SIGILL: return CrashSignal::kIll;
        case SIGFPE: return CrashSignal::kFpe;
        case SIGABRT: return CrashSignal::kAbrt;
        default: return CrashSignal::kOther;
    }
}

struct CauseCode {
    int sig;
    int code;
    SignalCause cause;
};

const CauseCode kCauses[] = {
    {SIGSEGV, SEGV_MAPERR, SignalCause::kAddressNotMapped},
    {SIGSEGV, SEGV_ACCERR, SignalCause::kInvalidPermissions},
#ifdef SEGV_BNDERR
    {SIGSEGV, SEGV_BNDERR, SignalCause::kBoundsCheck},
#endif
#ifdef SEGV_PKUERR
    {SIGSEGV, SEGV_PKUERR, SignalCause::kProtectionKey},
#endif
    {SIGBUS, BUS_ADRALN, SignalCause::kMisaligned},
    {SIGBUS, BUS_ADRERR, SignalCause::kNoPhysicalAddress},
    {SIGBUS, BUS_OBJERR, SignalCause::kObjectError},
#ifdef BUS_MCEERR_AR
    {SIGBUS, BUS_MCEERR_AR, SignalCause::kMemoryError},
    {SIGBUS, BUS_MCEERR_AO, SignalCause::kMemoryError},
#endif
    {SIGILL, ILL_ILLOPC, SignalCause::kIllegalOpcode},
    {SIGILL, ILL_ILLOPN, SignalCause::kIllegalOperand},
    {SIGILL, ILL_ILLADR, SignalCause::kIllegalAddressing},
    {SIGILL, ILL_ILLTRP, SignalCause::kIllegalTrap},
    {SIGILL, ILL_PRVOPC, SignalCause::kPrivilegedOpcode},
    {SIGILL, ILL_PRVREG, SignalCause::kPrivilegedRegister},
    {SIGILL, ILL_COPROC, SignalCause::kCoprocessor},
    {SIGILL, ILL_BADSTK, SignalCause::kInternalStack},
    {SIGFPE, FPE_INTDIV, SignalCause::kIntegerDivide},
    {SIGFPE, FPE_INTOVF, SignalCause::kIntegerOverflow},
    {SIGFPE, FPE_FLTDIV, SignalCause::kFloatDivide},
    {SIGFPE, FPE_FLTOVF, SignalCause::kFloatOverflow},
    {SIGFPE, FPE_FLTUND, SignalCause::kFloatUnderflow},
    {SIGFPE, FPE_FLTRES, SignalCause::kFloatInexact},
    {SIGFPE, FPE_FLTINV, SignalCause::kFloatInvalid},
    {SIGFPE, FPE_FLTSUB, SignalCause::kSubscriptRange},
};

// Whether the kernel raised the signal for the instruction that ran (a fault), rather than a
// process sending it.
bool IsFault(const siginfo_t* info) { return info != nullptr && info->si_code > 0; }

SignalFacts FactsOf(int sig, const siginfo_t* info) {
    SignalFacts f{};
    f.signal = SignalOf(sig);
    f.number = sig;
    f.cause = SignalCause::kUnknown;
    if (info == nullptr) return f;
    if (info->si_code == SI_KERNEL) {
        f.cause = SignalCause::kSentByKernel;
    } else if (IsFault(info)) {
        for (const CauseCode& c : kCauses)
            if (c.sig == sig && c.code == info->si_code) f.cause = c.cause;
        f.hasAddress = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
        f.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    } else if (info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE) {
        const bool itself = info->si_pid == getpid();
        f.cause = itself ? SignalCause::kRaisedByItself : SignalCause::kSentByProcess;
        f.sender = static_cast<unsigned long>(info->si_pid);
    }
    return f;
}

// ---- Recording -------------------------------------------------------------------------------

struct SignalCrash {
    int sig;
    const siginfo_t* info;
    const void* context;
};
CrashReport g_report;  // the one recording's, off the alternate stack

void CaptureStep(void* crash) {
    const auto* c = static_cast<const SignalCrash*>(crash);
    posix::CaptureCrashStack(c->context, &g_report.stack, &g_report.exactPlace);
}

void DeliverStep(void*) { posix::DeliverRecord(g_report); }

void Record(const SignalCrash& crash) {
    FormatSignalText(g_report.text, sizeof g_report.text, FactsOf(crash.sig, crash.info));
    g_report.thread = posix::CallerId();
    g_report.stack.count = 0;
    g_report.exactPlace = true;
    // A broken stack keeps the frames that were found before it broke.
    posix::GuardedStep(&CaptureStep, const_cast<SignalCrash*>(&crash));
    posix::GuardedStep(&DeliverStep, nullptr);
}

// ---- Passing it on ---------------------------------------------------------------------------

bool IsHandler(const struct sigaction& a) {
    return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

// The previous handler as the kernel would have run it: with its mask, and reset first when it
// asked for that.
void CallPrevious(int sig, siginfo_t* info, void* context, const struct sigaction& previous) {
    sigset_t mask = previous.sa_mask;
    if ((previous.sa_flags & SA_NODEFER) == 0) sigaddset(&mask, sig);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &mask, &old);
    if ((previous.sa_flags & SA_RESETHAND) != 0) {
        struct sigaction reset {};
        reset.sa_handler = SIG_DFL;
        sigaction(sig, &reset, nullptr);
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(sig, info, context);
    } else {
        previous.sa_handler(sig);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The default action: a fault comes back when the handler returns, a sent signal is raised
// again; either ends the process with the signal.
void DefaultAction(int sig, const siginfo_t* info) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    if (IsFault(info)) return;
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig);
}

void PassOn(int sig, siginfo_t* info, void* context, const Slot& slot) {
    const struct sigaction& previous = slot.previous;
    if (IsHandler(previous)) return CallPrevious(sig, info, context, previous);
    if (previous.sa_handler == SIG_IGN && !IsFault(info)) return;
    DefaultAction(sig, info);
}

// A fault of the recording thread outside every guarded step: the record is lost, and the
// process ends with the signal it first failed with, as it would have.
SignalCrash g_first;

void EndWithFirstSignal() {
    Slot* slot = SlotOf(g_first.sig);
    if (slot != nullptr && IsHandler(slot->previous))
        CallPrevious(g_first.sig, const_cast<siginfo_t*>(g_first.info),
                     const_cast<void*>(g_first.context), slot->previous);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(g_first.sig, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, g_first.sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(g_first.sig);
    _exit(128 + g_first.sig);
}

void OnCrashSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    Slot* slot = SlotOf(sig);
    if (slot == nullptr) return;
    const bool ignoredWithoutUs = slot->previous.sa_handler == SIG_IGN && !IsFault(info);
    if (posix::CrashCaptureOn() && !ignoredWithoutUs) {
        switch (posix::BeginRecord()) {
            case posix::RecordTurn::kNested:
                posix::BackToGuardedStep();
                if (g_first.sig == 0) g_first = SignalCrash{sig, info, context};
                EndWithFirstSignal();
                break;
            case posix::RecordTurn::kYours:
                g_first = SignalCrash{sig, info, context};
                Record(g_first);
                posix::EndRecord();
                break;
            case posix::RecordTurn::kNotNow: break;
        }
    }
    PassOn(sig, info, context, *slot);
    errno = savedErrno;
}

// ---- Install and removal ---------------------------------------------------------------------

bool IsOurs(const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) != 0 && a.sa_sigaction == &OnCrashSignal;
}

void Install(int sig, Slot* slot) {
    if (slot->ours) return;
    struct sigaction ours {};
    ours.sa_sigaction = &OnCrashSignal;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    slot->ours = sigaction(sig, &ours, &slot->previous) == 0;
}

void Remove(int sig, Slot* slot) {
    struct sigaction current;
    if (!slot->ours || sigaction(sig, nullptr, &current) != 0 || !IsOurs(current)) return;
    if (sigaction(sig, &slot->previous, nullptr) == 0) slot->ours = false;
}

void StopAll() {
    posix::SetCrashSink(nullptr);
    for (int i = 0; i < kSignalCount; ++i) Remove(kCrashSignals[i], &g_slots[i]);
    posix::RemoveTerminateHandler();
}

// The library's unload (and exit(), which runs the same destructors): nothing of ours stays
// installed, and no thread's end calls into the unloaded library.
__attribute__((destructor)) void StopAtUnload() {
    StopAll();
    posix::ForgetAltStacks();
}

}  // namespace

bool CrashCaptureStart(CrashSink sink, bool /*minidump*/, const char* /*dumpPath*/) {
    if (sink == nullptr) return false;
    // Ready before the first handler can run: the unwinder warmed, the stacks' key made.
    posix::ReadyCrashStack();
    posix::ReadyAltStacks();
    posix::SetCrashSink(sink);
    bool any = false;
    for (int i = 0; i < kSignalCount; ++i) {
        Install(kCrashSignals[i], &g_slots[i]);
        any = any || g_slots[i].ours;
    }
    posix::InstallTerminateHandler();
    posix::GiveThreadAltStack();
    return any;
}

void CrashCaptureStop() { StopAll(); }

// Every export calls this: one load while the capture is off, and one of the thread's own once
// it has its stack.
void CrashCaptureSeeThread() {
    if (!posix::CrashCaptureOn() || __builtin_expect(posix::AltStackGiven(), 1)) return;
    posix::GiveThreadAltStack();
}

}  // namespace platform
}  // namespace qd
