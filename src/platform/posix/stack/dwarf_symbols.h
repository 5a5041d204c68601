// Names, source files and lines of addresses from the modules' own symbol tables and DWARF,
// read by elfutils' libdw, a private helper of call_stack.cpp.
//
// libdw is loaded with dlopen at the first frame described, never at the library's start: a
// process that does not ask for stacks pays nothing for it, the library starts and logs on a
// machine without it, and a privileged process (AT_SECURE) never loads it. Only our own
// callbacks find files: the module's file as the loader mapped it (checked against the build id
// in memory) and its separate debug file under fixed folders (by build id, then by debuglink);
// neither the environment nor the network is ever asked, so libdw's debuginfod client is never
// started. Every call is made under the caller's lock: libdw is not thread-safe.
#ifndef QD_PLATFORM_POSIX_DWARF_SYMBOLS_H
#define QD_PLATFORM_POSIX_DWARF_SYMBOLS_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/stack/loaded_modules.h"

namespace qd {
namespace platform {
namespace posix {

// Fills in the function, file and line of the code at address (a return address: the call
// before it is looked up) of module m, where the module's information says. unloads is the
// loader's count of unloaded modules (FindModules): when it changed, what was read of earlier
// modules is dropped. False when libdw is not there, or the process is privileged.
bool DwarfDescribe(const LoadedModule& m, unsigned long long unloads, std::uintptr_t address,
                   FrameInfo* info);

// A symbol's name as a person reads it: without its version, demangled when it is a C++ name
// (shortened to size where it is longer, formats/function_name.h), else cut to size. Under the
// caller's lock, as every function here.
void CopyDemangled(const char* name, char* out, std::size_t size);

// Ends the session, closing the files it holds open: the library's unload. libdw itself stays
// loaded (what it allocated for itself is its own). Under the caller's lock.
void DwarfEnd();

// Forgets the symbol information without ending it, in the child of a fork made while another
// thread was reading it: its state may be half-changed, so it is left as it is (its memory
// and descriptors stay taken), and the next stack starts afresh.
void DwarfAbandon();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
