// DebugStringRecorder: collects the texts OutputDebugString hands to the debugger channel while
// it exists, the way an attached debugger would see them: a vectored exception handler reads each
// DBG_PRINTEXCEPTION_C raised in this process and lets it go on.
#ifndef QD_TESTS_WIN32_DEBUG_STRING_RECORDER_H
#define QD_TESTS_WIN32_DEBUG_STRING_RECORDER_H

#include <windows.h>

#include <string>
#include <vector>

namespace qdtest {

class DebugStringRecorder {
public:
    DebugStringRecorder() {
        Texts().clear();
        handler_ = AddVectoredExceptionHandler(1, &Handle);
    }
    ~DebugStringRecorder() { RemoveVectoredExceptionHandler(handler_); }
    DebugStringRecorder(const DebugStringRecorder&) = delete;
    DebugStringRecorder& operator=(const DebugStringRecorder&) = delete;
    const std::vector<std::string>& texts() const { return Texts(); }

private:
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }
    static LONG CALLBACK Handle(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* r = info->ExceptionRecord;
        if (r->ExceptionCode == 0x40010006 && r->NumberParameters >= 2) {  // DBG_PRINTEXCEPTION_C
            const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
            const std::size_t length = static_cast<std::size_t>(r->ExceptionInformation[0]);
            Texts().emplace_back(text, length > 0 ? length - 1 : 0);  // the count has the NUL
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    PVOID handler_ = nullptr;
};

}  // namespace qdtest

#endif
