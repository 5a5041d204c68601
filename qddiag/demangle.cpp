// Demangling through abi::__cxa_demangle, which both toolchains' C++ runtimes provide.
#include "demangle.h"

#include <cxxabi.h>

#include <cstdlib>

namespace qddiag {

namespace {

// The runtime's demangling of a "_Z" name, or "" when it is none.
std::string Itanium(const std::string& mangled) {
    int status = -1;
    char* text = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && text != nullptr ? text : "";
    std::free(text);
    return out;
}

// A stdcall function's name ends in '@' and the byte count of its arguments.
std::string WithoutStdcallSuffix(const std::string& name) {
    const std::size_t at = name.rfind('@');
    if (at == std::string::npos || at + 1 == name.size()) return name;
    for (std::size_t i = at + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return name;
    return name.substr(0, at);
}

}  // namespace

std::string DemangledName(const std::string& name) {
    std::size_t start = 0;
    if (name.compare(0, 3, "__Z") == 0) start = 1;  // i386 COFF's underscore
    if (name.compare(start, 2, "_Z") != 0) return name;
    const std::string mangled = name.substr(start);
    std::string out = Itanium(mangled);
    if (out.empty()) out = Itanium(WithoutStdcallSuffix(mangled));
    return out.empty() ? name : out;
}

}  // namespace qddiag
