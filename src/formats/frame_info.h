// What is known of one frame of a call stack: the data that the platform's description of a
// stack fills in and the frame-line format writes. Pure data, no system call.
#ifndef QD_FORMATS_FRAME_INFO_H
#define QD_FORMATS_FRAME_INFO_H

#include <cstdint>

namespace qd {

// One frame of a call stack as the platform describes it (platform::DescribeStack) and the
// frame lines write it (stack_text.h). Texts are terminated and cut to their buffers; an empty
// text or a line of 0 means that the module's information does not say.
struct FrameInfo {
    std::uintptr_t address;  // the return address, as captured
    std::uintptr_t offset;   // address less the module's base: the file's own address in an ELF
                             // file, the relative virtual address in a PE image
    char modulePath[512];    // the module's path, "" when the address lies in no module
    char buildId[65];        // the module's build id in hex (POSIX), else ""
    char function[512];      // the function's name, demangled
    char file[512];          // the source file, its last characters when longer
    int line;
};

}  // namespace qd

#endif
