// The frame lines a message may carry in the log (DIAGNOSTIC_STACK): read back through the
// library's own frame line code, a mangled function's name demangled (demangle.h), written again
// once symbolized or demangled, and given as JSON.
#ifndef QDDIAG_LOG_FRAMES_H
#define QDDIAG_LOG_FRAMES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qddiag {

class JsonWriter;

struct LogFrame {
    int index = 0;
    std::uint64_t address = 0;
    std::string addressText;  // as the log has it, "0x" and the writer's own width
    std::string module;       // the module's base name, decoded
    std::uint64_t offset = 0;
    std::string function;  // empty when the log does not say
    std::string file;
    long line = 0;
    std::string buildId;      // hex, POSIX modules only
    bool symbolized = false;  // function, file and line came from qddiag log --symbolize
    // The address is the instruction itself, not a return address: the first frame of a crash
    // record of a fault (formats/crash_text.h, CrashTextNamesFault).
    bool exact = false;
    bool demangled = false;  // the log's function was a mangled name, demangled here
};

// Whether line is a frame line of the log, with its fields.
bool ReadFrameLine(std::string_view line, LogFrame* frame);
// The frame as the library writes it, without the line end.
std::string FrameLineText(const LogFrame& frame);
// The frames as a JSON array under key.
void FramesJson(JsonWriter& j, const char* key, const std::vector<LogFrame>& frames);

}  // namespace qddiag

#endif
