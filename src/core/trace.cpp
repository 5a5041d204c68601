// QDDebugTrace and QDDebugTraceEx: printf-style traces, each formatted into its own buffer so a
// trace reported while the other entry point's trace is handled does not overwrite its text.
#include <cstdarg>

#include "core/state/scopes.h"
#include "platform/platform.h"

namespace qd {

namespace {

// Formats into a 4096-byte buffer with the platform runtime's conversions; a longer result is
// cut to 4095 characters. A null format gives a null text.
const char* FormatTrace(char (&buffer)[kTraceBufferSize], const char* format, std::va_list args) {
    if (format == nullptr) return nullptr;
    platform::FormatTraceText(buffer, sizeof buffer, format, args);
    return buffer;
}

}  // namespace

}  // namespace qd

using namespace qd;

extern "C" {

QDDEBUG_API void QDDEBUG_CDECL QDDebugTraceEx(const char* path, int line, const char* format, ...) {
    StateLockScope lock;
    std::va_list args;
    va_start(args, format);
    const char* text = FormatTrace(State().traceExBuffer, format, args);
    va_end(args);
    QDDebugLine(path, line, text, KIND_TRACE);
}

QDDEBUG_API void QDDEBUG_CDECL QDDebugTrace(const char* format, ...) {
    StateLockScope lock;
    std::va_list args;
    va_start(args, format);
    const char* text = FormatTrace(State().traceBuffer, format, args);
    va_end(args);
    QDDebugLine("Unknown", -1, text, KIND_TRACE);
}

}  // extern "C"
