// The text of a call stack's frames: the frame lines that follow a message in the log, the
// frames below the text of the box, and the reading of a frame line back, for whatever reads
// the log. One owner for the format, so that the library, qddiag and the tests spell it the same
// way. Pure text, no platform calls and no state (the frames of a stack are described into it by
// stack_lines.h).
//
// A frame line is "    #N 0xADDRESS MODULE+0xOFFSET[ FUNCTION][ FILE:LINE][ [build-id HEX]]":
// the address and the module's base name with the offset always; the function, the source file
// and line where the module's information gives them; the build id on the first frame of each
// module that has one. Nothing in it comes out as a line break or a control byte: in the module
// and the file a blank, a '%' and every control byte are written as %XX (so that the fields
// stay apart and read back whole), in the function a control byte becomes '?'. A function
// longer than kFrameFunctionMax is cut and ends in "...", a file keeps its last characters.
#ifndef QD_FORMATS_STACK_TEXT_H
#define QD_FORMATS_STACK_TEXT_H

#include <cstddef>
#include <cstdint>

#include "formats/frame_info.h"

namespace qd {

constexpr std::size_t kFrameModuleMax = 128;    // characters of the module's name, as written
constexpr std::size_t kFrameFunctionMax = 256;  // of the function
constexpr std::size_t kFrameFileMax = 256;      // of the file
// The longest frame line, a newline of up to two bytes included.
constexpr std::size_t kFrameLineMax = 4 + 1 + 2 + 1 + 2 + 16 + 1 + kFrameModuleMax + 3 + 16 + 1 +
                                      kFrameFunctionMax + 1 + kFrameFileMax + 1 + 10 + 11 + 64 + 1 +
                                      2;
// Frames shown in the box at most, below this heading after the box's usual text, each on one
// line of at most kBoxFrameLineMax characters (its newline left out), so that the box keeps a
// bounded shape however deep the stack and however long its names.
constexpr int kBoxFrames = 8;
inline constexpr char kBoxStackHeading[] = "\nCall stack:\n";
constexpr std::size_t kBoxFrameLineMax = 80;
constexpr std::size_t kBoxFileMax = 32;    // characters of a box frame's file name
constexpr std::size_t kBoxModuleMax = 32;  // of its module's name, where the function is unknown

// Formats one frame as a log line, newline included, into buf (at least kFrameLineMax + 1
// bytes); withBuildId adds the module's build id when it has one. Returns the length.
std::size_t FormatFrameLine(char* buf, std::size_t size, int index, const FrameInfo& frame,
                            bool withBuildId, const char* newline);

// Formats one frame as a line of the box, "#N FUNCTION at FILE:LINE", and an LF, into buf (at
// least kBoxFrameLineMax + 2 bytes): the function shortened to the room the line leaves it
// (function_name.h), or "MODULE+0xOFFSET" where the function is not known; the file's base name
// and line where they are known. No control byte comes out but the LF. Returns the length.
std::size_t FormatBoxFrame(char* buf, std::size_t size, int index, const FrameInfo& frame);

// The box's last frame line when it shows fewer frames than the stack has: "... N more frames
// in the log" (or "... 1 more frame"), without the last words where the message is not logged,
// and an LF, into buf (at least kBoxFrameLineMax + 2 bytes). Returns the length.
std::size_t FormatMoreFrames(char* buf, std::size_t size, int more, bool inLog);

// A frame line read back (without its line end): every text points into the line, its length
// beside it; absent fields have length 0 (and line 0).
struct FrameFields {
    int index;
    std::uint64_t address;
    const char* module;  // as written: %XX not yet decoded (DecodeFrameField)
    std::size_t moduleLength;
    std::uint64_t offset;
    const char* function;
    std::size_t functionLength;
    const char* file;  // as written
    std::size_t fileLength;
    long line;
    const char* buildId;
    std::size_t buildIdLength;
};
// Whether the line is a frame line, with its fields.
bool ParseFrameLine(const char* line, std::size_t length, FrameFields* fields);
// A module or file field with its %XX decoded, into out (size at least 1, terminated); returns
// the length.
std::size_t DecodeFrameField(const char* text, std::size_t length, char* out, std::size_t size);

}  // namespace qd

#endif
