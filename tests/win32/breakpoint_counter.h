// BreakpointCounter: stands in for the debugger a person would attach. While it exists, a
// vectored exception handler counts breakpoint traps and resumes after the int3 instruction,
// so code that breaks into the debugger simply carries on. The exception OutputDebugString
// raises is counted and passed on untouched; the system handles it. One counter at a time.
#ifndef QD_TESTS_WIN32_BREAKPOINT_COUNTER_H
#define QD_TESTS_WIN32_BREAKPOINT_COUNTER_H

#include <windows.h>

#include <atomic>

namespace qdtest {

class BreakpointCounter {
public:
    BreakpointCounter() {
        Breakpoints() = 0;
        DebugStrings() = 0;
        handler_ = AddVectoredExceptionHandler(1, &Handle);
    }
    ~BreakpointCounter() {
        if (handler_ != nullptr) {
            RemoveVectoredExceptionHandler(handler_);
        }
    }
    BreakpointCounter(const BreakpointCounter&) = delete;
    BreakpointCounter& operator=(const BreakpointCounter&) = delete;

    bool installed() const { return handler_ != nullptr; }
    long breakpoints() const { return Breakpoints(); }
    long debugStrings() const { return DebugStrings(); }

private:
    static constexpr DWORD kDebugPrintException = 0x40010006;  // DBG_PRINTEXCEPTION_C

    static std::atomic<long>& Breakpoints() {
        static std::atomic<long> count{0};
        return count;
    }
    static std::atomic<long>& DebugStrings() {
        static std::atomic<long> count{0};
        return count;
    }

    static LONG CALLBACK Handle(EXCEPTION_POINTERS* info) {
        const DWORD code = info->ExceptionRecord->ExceptionCode;
        if (code == EXCEPTION_BREAKPOINT) {
            ++Breakpoints();
            info->ContextRecord->Eip += 1;  // Eip points at the int3 itself
            return EXCEPTION_CONTINUE_EXECUTION;
        }
        if (code == kDebugPrintException) {
            ++DebugStrings();
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    PVOID handler_ = nullptr;
};

}  // namespace qdtest

#endif
