// The three interactive, irreversible operations (message box, debugger break, process end) sit
// in one table of function pointers. The library always calls them through it; the real
// backends are the default, and unit tests of the core swap in a script and restore it after.
// The shipped library does not export the table.
#ifndef QD_PLATFORM_INTERACTIVE_H
#define QD_PLATFORM_INTERACTIVE_H

#include "platform/platform.h"

namespace qd {
namespace platform {

// The table in use.
InteractiveOps& Interactive();
// Puts the real backends back.
void RestoreInteractive();

inline int MessageBox(WindowHandle owner, const char* text, const char* title, unsigned style) {
    return Interactive().messageBox(owner, text, title, style);
}
inline void DebugBreak() { Interactive().debugBreak(); }
inline void EndProcess(unsigned code) { Interactive().endProcess(code); }

}  // namespace platform
}  // namespace qd

#endif
