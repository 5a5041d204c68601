// The C++ names of mangled function names, demangled by qddiag itself with the C++ runtime's
// demangler, whatever wrote them: the library (which leaves an export's or a symbol table's
// name as it found it), llvm-symbolizer or addr2line (which qddiag runs without their own
// demangling, since neither demangles every name it gives: llvm-symbolizer leaves the i386 COFF
// names of a mingw program as they are).
#ifndef QDDIAG_DEMANGLE_H
#define QDDIAG_DEMANGLE_H

#include <string>

namespace qddiag {

// The demangled name of an Itanium-ABI name ("_Z...", as GCC and clang write them), also with the
// extra leading underscore that i386 COFF gives every C-level name ("__Z...") and with the
// "@N" of a stdcall function after it; any other name as it is.
std::string DemangledName(const std::string& name);

}  // namespace qddiag

#endif
