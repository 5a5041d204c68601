// The functions of a PE image's COFF symbol table, which mingw's linker keeps unless the image
// is stripped: the names as the compiler wrote them (mangled C++ names, with the extra leading
// underscore of i386), by their relative virtual address. Read from the file with bounded
// reads; a table that is missing or damaged gives no names.
#ifndef QDDIAG_COFF_FUNCTIONS_H
#define QDDIAG_COFF_FUNCTIONS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qddiag {

class CoffFunctions {
public:
    // Reads the image's function symbols; false when it has none.
    bool Read(const std::string& path);
    // The name of the function that holds the relative virtual address (the last one that
    // starts at or below it, in the same section), "" when none does.
    std::string NameAt(std::uint64_t rva) const;

private:
    struct Function {
        std::uint64_t rva;
        int section;
        std::string name;
    };
    std::vector<Function> functions_;                                // by rva
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sections_;  // rva and size, by number - 1
};

}  // namespace qddiag

#endif
