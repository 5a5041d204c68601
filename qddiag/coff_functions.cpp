// Reading a PE image's COFF symbol table: 18-byte records after the file header's pointer,
// names of more than eight bytes in the string table that follows them.
#include "coff_functions.h"

#include <algorithm>
#include <fstream>

namespace qddiag {

namespace {

constexpr std::size_t kSymbolSize = 18;
constexpr std::uint64_t kMaxSymbols = 4 * 1024 * 1024;
constexpr std::uint64_t kMaxStrings = 64 * 1024 * 1024;

std::string ReadAt(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(&bytes[0], static_cast<std::streamsize>(size));
    bytes.resize(in.gcount() > 0 ? static_cast<std::size_t>(in.gcount()) : 0);
    return bytes;
}

std::uint64_t Little(const std::string& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(at + i < b.size() ? b[at + i] : 0);
    return v;
}

// A symbol's name: in the record when it fits eight bytes, else at an offset of the strings.
std::string NameOf(const std::string& record, const std::string& strings) {
    if (Little(record, 0, 4) != 0)
        return record.substr(0, record.find('\0') < 8 ? record.find('\0') : 8);
    const std::size_t at = static_cast<std::size_t>(Little(record, 4, 4));
    if (at < 4 || at >= strings.size()) return "";
    return strings.substr(at, strings.find('\0', at) - at);
}

}  // namespace

bool CoffFunctions::Read(const std::string& path) {
    functions_.clear();
    sections_.clear();
    std::ifstream in(path, std::ios::binary);
    const std::string dos = ReadAt(in, 0, 64);
    if (dos.size() < 64 || dos.compare(0, 2, "MZ") != 0) return false;
    const std::uint64_t pe = Little(dos, 60, 4);
    const std::string head = ReadAt(in, pe, 24);
    if (head.size() < 24 || head.compare(0, 4, std::string("PE\0\0", 4)) != 0) return false;
    const std::uint64_t sectionCount = std::min<std::uint64_t>(Little(head, 6, 2), 96);
    const std::uint64_t table = Little(head, 12, 4), count = Little(head, 16, 4);
    const std::string sections = ReadAt(in, pe + 24 + Little(head, 20, 2), 40 * sectionCount);
    for (std::size_t at = 0; at + 40 <= sections.size(); at += 40)
        sections_.push_back({Little(sections, at + 12, 4), Little(sections, at + 8, 4)});
    if (table == 0 || count == 0 || count > kMaxSymbols) return false;
    const std::string symbols = ReadAt(in, table, count * kSymbolSize);
    const std::string size = ReadAt(in, table + count * kSymbolSize, 4);
    const std::uint64_t stringsSize = size.size() == 4 ? Little(size, 0, 4) : 0;
    const std::string strings =
        ReadAt(in, table + count * kSymbolSize, std::min<std::uint64_t>(stringsSize, kMaxStrings));
    for (std::size_t i = 0; (i + 1) * kSymbolSize <= symbols.size(); ++i) {
        const std::string record = symbols.substr(i * kSymbolSize, kSymbolSize);
        const int section = static_cast<int>(static_cast<std::int16_t>(Little(record, 12, 2)));
        const std::uint64_t type = Little(record, 14, 2), storage = Little(record, 16, 1);
        // A function (complex type 2, the derived type of a function) of this image's sections,
        // external or static.
        if (section > 0 && static_cast<std::size_t>(section) <= sections_.size() &&
            (type >> 4) == 2 && (storage == 2 || storage == 3)) {
            functions_.push_back(
                {sections_[static_cast<std::size_t>(section) - 1].first + Little(record, 8, 4),
                 section, NameOf(record, strings)});
        }
        i += static_cast<std::size_t>(Little(record, 17, 1));  // its auxiliary records
    }
    std::sort(functions_.begin(), functions_.end(),
              [](const Function& a, const Function& b) { return a.rva < b.rva; });
    return !functions_.empty();
}

std::string CoffFunctions::NameAt(std::uint64_t rva) const {
    auto after = std::upper_bound(functions_.begin(), functions_.end(), rva,
                                  [](std::uint64_t v, const Function& f) { return v < f.rva; });
    if (after == functions_.begin()) return "";
    const Function& f = *(after - 1);
    const auto& section = sections_[static_cast<std::size_t>(f.section) - 1];
    return rva < section.first + section.second ? f.name : "";
}

}  // namespace qddiag
