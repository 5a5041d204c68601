// Calls into the host module under a structured exception frame of our own.
//
// A host module built by another compiler, or with its own copy of the C++ runtime, delivers
// its C++ exceptions as structured exceptions (code 0xE06D7363) that our frames cannot catch
// with catch (...): each statically linked module unwinds only the frames it knows. The frame
// installed here catches such an exception at the host's side, unwinds the host's frames, and
// resumes in CallHost, which reports it so the caller can raise it again as a C++ exception
// inside this module, where destructors run as usual.
#include <windows.h>

#include "platform/platform.h"

namespace qd {
namespace platform {

namespace {

constexpr DWORD kCxxExceptionCode = 0xE06D7363;

// Laid out as the system's exception registration record: previous record, then handler.
struct GuardFrame {
    GuardFrame* previous;
    void* handler;
    void* resume[5];  // __builtin_setjmp buffer
};

GuardFrame* SehHead() {
    GuardFrame* head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetSehHead(GuardFrame* head) {
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// RtlUnwind does not preserve EBX, ESI and EDI on x86, so they are saved around it here.
__attribute__((noinline)) void UnwindTo(GuardFrame* frame, EXCEPTION_RECORD* record) {
    __asm__ __volatile__(
        "pushl %%ebx\n\tpushl %%esi\n\tpushl %%edi\n\t"
        "pushl $0\n\tpushl %1\n\tpushl $0\n\tpushl %0\n\t"
        "call _RtlUnwind@16\n\t"
        "popl %%edi\n\tpopl %%esi\n\tpopl %%ebx"
        :
        : "r"(frame), "r"(record)
        : "eax", "ecx", "edx", "memory", "cc");
}

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
        record->ExceptionCode != kCxxExceptionCode) {
        return ExceptionContinueSearch;  // not ours: breakpoints, debugger output, faults
    }
    GuardFrame* guard = static_cast<GuardFrame*>(frame);
    UnwindTo(guard, record);
    __builtin_longjmp(guard->resume, 1);
}

}  // namespace

bool CallHost(void (*call)(void* context), void* context) {
    GuardFrame guard;
    guard.handler = reinterpret_cast<void*>(&GuardHandler);
    guard.previous = SehHead();
    if (__builtin_setjmp(guard.resume) != 0) {
        SetSehHead(guard.previous);
        return false;
    }
    SetSehHead(&guard);
    call(context);
    SetSehHead(guard.previous);
    return true;
}

}  // namespace platform
}  // namespace qd
