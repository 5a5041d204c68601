// Resolving frames: the modules found in the folder, what kind of image each is (ELF with its
// build id, or PE with its image base), and one run of the symbolizer per module and batch of
// addresses, read back two lines an address (function, then file:line).
#include "symbolize.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "coff_functions.h"
#include "dbghelp_names.h"
#include "demangle.h"
#include "formats/elf_note.h"
#include "symbol_tools.h"

namespace qddiag {

namespace {

constexpr std::size_t kBatch = 256;  // addresses per run of the symbolizer
#ifdef _WIN32
const char kToolPlaces[] = " beside qddiag.exe or on the PATH";
#else
const char kToolPlaces[] = " on the PATH";
#endif

enum class ImageKind { kUnknown, kElf, kPe };

struct Image {
    ImageKind kind = ImageKind::kUnknown;
    bool wide = false;                 // ELF64 or PE32+
    unsigned long long imageBase = 0;  // PE: where the offsets of the log count from
    std::string buildId;               // ELF: hex, "" when it has none
    std::string pdbName;               // PE: the base name of the program database it names
};

// A name the log may give: a base name, nothing that names another folder.
bool IsBaseName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0:", 4)) == std::string::npos;
}

std::string ReadHead(const std::string& path, std::size_t offset, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(&bytes[0], static_cast<std::streamsize>(size));
    bytes.resize(in.gcount() > 0 ? static_cast<std::size_t>(in.gcount()) : 0);
    return bytes;
}

unsigned long long Little(const std::string& b, std::size_t at, int n) {
    unsigned long long v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(at + i < b.size() ? b[at + i] : 0);
    return v;
}

std::string HexOf(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// The GNU build id among the notes of a little-endian ELF file's PT_NOTE segments.
std::string ElfBuildId(const std::string& path, const std::string& header, bool wide) {
    const unsigned long long phoff = wide ? Little(header, 32, 8) : Little(header, 28, 4);
    const unsigned phentsize = static_cast<unsigned>(Little(header, wide ? 54 : 42, 2));
    const unsigned phnum = static_cast<unsigned>(Little(header, wide ? 56 : 44, 2));
    if (phentsize == 0 || phnum > 256) return "";
    const std::string ph = ReadHead(path, static_cast<std::size_t>(phoff), phentsize * phnum);
    for (unsigned i = 0; i < phnum && (i + 1) * phentsize <= ph.size(); ++i) {
        const std::size_t at = i * phentsize;
        if (Little(ph, at, 4) != 4) continue;  // PT_NOTE
        const unsigned long long offset = Little(ph, at + (wide ? 8 : 4), wide ? 8 : 4);
        const unsigned long long size = Little(ph, at + (wide ? 32 : 16), wide ? 8 : 4);
        const unsigned long long align =
            Little(ph, at + (wide ? 48 : 28), wide ? 8 : 4) == 8 ? 8 : 4;
        if (size > 65536) continue;
        const std::string notes =
            ReadHead(path, static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
        const qd::BuildIdNote id =
            qd::FindBuildIdNote(reinterpret_cast<const unsigned char*>(notes.data()), notes.size(),
                                static_cast<std::size_t>(align), true);
        if (id.size > 0)
            return HexOf(std::string(reinterpret_cast<const char*>(id.bytes), id.size));
    }
    return "";
}

// The file offset of a PE image's relative virtual address, from its section table; 0 when no
// section holds it.
std::size_t FileOffsetOf(const std::string& path, std::size_t pe, const std::string& nt,
                         unsigned long long rva) {
    const unsigned sections = static_cast<unsigned>(Little(nt, 6, 2));
    const std::size_t table = pe + 24 + static_cast<std::size_t>(Little(nt, 20, 2));
    const std::string headers = ReadHead(path, table, 40 * std::min(sections, 96u));
    for (std::size_t at = 0; at + 40 <= headers.size(); at += 40) {
        const unsigned long long address = Little(headers, at + 12, 4);
        const unsigned long long size = Little(headers, at + 16, 4);
        if (rva >= address && rva < address + size)
            return static_cast<std::size_t>(Little(headers, at + 20, 4) + (rva - address));
    }
    return 0;
}

// The base name of the program database a PE image names in its CodeView debug record
// ("RSDS"), "" when it names none.
std::string PdbName(const std::string& path, std::size_t pe, const std::string& nt, bool wide) {
    const std::string optional = ReadHead(path, pe + 24, wide ? 240 : 224);
    const std::size_t directory = (wide ? 112 : 96) + 6 * 8;  // the debug directory's entry
    if (optional.size() < directory + 8) return "";
    const unsigned long long rva = Little(optional, directory, 4);
    const unsigned long long size = Little(optional, directory + 4, 4);
    const std::size_t at = FileOffsetOf(path, pe, nt, rva);
    if (rva == 0 || at == 0 || size > 28 * 64) return "";
    const std::string entries = ReadHead(path, at, static_cast<std::size_t>(size));
    for (std::size_t e = 0; e + 28 <= entries.size(); e += 28) {
        if (Little(entries, e + 12, 4) != 2) continue;  // IMAGE_DEBUG_TYPE_CODEVIEW
        const std::string record =
            ReadHead(path, static_cast<std::size_t>(Little(entries, e + 24, 4)),
                     std::min<std::size_t>(Little(entries, e + 16, 4), 1024));
        if (record.size() < 25 || record.compare(0, 4, "RSDS") != 0) continue;
        const std::string named = record.substr(24, record.find('\0', 24) - 24);
        return named.substr(
            named.find_last_of("/\\") == std::string::npos ? 0 : named.find_last_of("/\\") + 1);
    }
    return "";
}

Image Examine(const std::string& path) {
    Image image;
    const std::string h = ReadHead(path, 0, 64);
    if (h.size() >= 52 &&
        h.compare(0, 4,
                  "\x7f"
                  "ELF") == 0 &&
        h[5] == 1) {
        image.kind = ImageKind::kElf;
        image.wide = h[4] == 2;
        image.buildId = ElfBuildId(path, h, image.wide);
    } else if (h.size() >= 64 && h.compare(0, 2, "MZ") == 0) {
        const std::size_t pe = static_cast<std::size_t>(Little(h, 60, 4));
        const std::string nt = ReadHead(path, pe, 24 + 32);
        if (nt.size() < 56 || nt.compare(0, 4, std::string("PE\0\0", 4)) != 0) return image;
        const unsigned magic = static_cast<unsigned>(Little(nt, 24, 2));
        image.kind = ImageKind::kPe;
        image.wide = magic == 0x20b;
        image.imageBase = image.wide ? Little(nt, 24 + 24, 8) : Little(nt, 24 + 28, 4);
        image.pdbName = PdbName(path, pe, nt, image.wide);
    }
    return image;
}

// "file:line" of a symbolizer, with what llvm adds after it (" (discriminator 3)") left off;
// a blank and a parenthesis in the path itself ("C:\\Program Files (x86)\\") stay.
bool Location(std::string text, std::string* file, long* line) {
    const std::size_t extra = text.rfind(" (discriminator ");
    if (extra != std::string::npos) text.resize(extra);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || text.compare(0, 2, "??") == 0) return false;
    const long n = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    if (n <= 0) return false;
    *file = text.substr(0, colon);
    *line = n;
    return true;
}

std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        // A Windows program's text output ends its lines in CR LF.
        const std::size_t end = nl > start && text[nl - 1] == '\r' ? nl - 1 : nl;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

std::string AddressText(unsigned long long address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", address);
    return text;
}

// The symbolizer for an image, with the options that make it print two lines an address
// (function, then file:line) and leave the names as the image has them (DemangledName does that
// for every tool alike): llvm-symbolizer reads both kinds; otherwise addr2line, a mingw one for
// PE images where the system's own reads ELF only.
std::vector<std::string> ToolFor(const Image& image, const std::string& module) {
    const std::string llvm = FindProgram("llvm-symbolizer");
    if (!llvm.empty())
        return {llvm, "--output-style=GNU", "--no-inlines", "--no-demangle", "--obj=" + module};
#ifdef _WIN32
    (void)image;
    const std::string name = "addr2line";  // mingw's, which reads PE images
#else
    const std::string name = image.kind == ImageKind::kElf ? "addr2line"
                             : image.wide                  ? "x86_64-w64-mingw32-addr2line"
                                                           : "i686-w64-mingw32-addr2line";
#endif
    const std::string tool = FindProgram(name);
    if (tool.empty()) return {};
    return {tool, "-f", "-e", module};
}

// A found frame's function as shown: in a PE image the name its COFF symbol table gives, which
// says more than the plain name a mingw program's DWARF holds ("parse_count(char const*)", not
// "parse_count"), a C name without the underscore that i386 gives every C name; else the
// symbolizer's, demangled.
void NameFunction(const CoffFunctions& symbols, unsigned long long rva, bool i386, FoundFrame* f) {
    const std::string symbol = symbols.NameAt(rva);
    if (symbol.empty()) {
        f->function = DemangledName(f->function);
        return;
    }
    const std::string demangled = DemangledName(symbol);
    f->function = demangled != symbol || !i386 || symbol[0] != '_' ? demangled : symbol.substr(1);
}

// Runs the tool over the offsets, kBatch at a time; false with *why when a run failed.
bool RunBatches(const std::vector<std::string>& tool, const Image& image,
                const std::vector<std::uint64_t>& offsets, std::vector<FoundFrame>* found,
                std::string* why) {
    found->assign(offsets.size(), FoundFrame());
    for (std::size_t from = 0; from < offsets.size(); from += kBatch) {
        std::vector<std::string> argv = tool;
        const std::size_t to = std::min(offsets.size(), from + kBatch);
        for (std::size_t i = from; i < to; ++i)
            argv.push_back(AddressText(image.imageBase + offsets[i]));
        std::string out;
        if (!RunTool(argv, &out, why)) return false;
        const std::vector<std::string> lines = OutputLines(out);
        for (std::size_t i = from; i < to && 2 * (i - from) + 1 < lines.size(); ++i) {
            FoundFrame& f = (*found)[i];
            f.function = lines[2 * (i - from)];
            if (f.function == "??") f.function.clear();
            if (!Location(lines[2 * (i - from) + 1], &f.file, &f.line)) f.file.clear();
        }
    }
    return true;
}

// Why a module's frames cannot be had, "" when they may: the name, the file, its kind, its
// build id.
std::string Refusal(const std::string& dir, const std::string& name, const ModuleWanted& wanted,
                    std::string* module, Image* image) {
    if (!IsBaseName(name)) return "\"" + name + "\": not a module's base name; passed over";
    *module = FindModule(dir, name);
    if (module->empty()) return name + ": not in " + dir;
    *image = Examine(*module);
    if (image->kind == ImageKind::kUnknown) return *module + ": neither an ELF nor a PE image";
    for (const std::string& id : wanted.buildIds) {
        if (!id.empty() && !image->buildId.empty() && id != image->buildId)
            return *module + ": build id " + image->buildId + ", not the log's " + id +
                   "; passed over";
    }
    return "";
}

// Symbolizes the offsets wanted of one module into *found: by DbgHelp where the module's program
// database lies beside it (Win32), else by the symbolizer.
void SymbolizeModule(const std::string& dir, const std::string& name, const ModuleWanted& wanted,
                     FoundFrames* found, std::vector<std::string>* notes) {
    std::string module;
    Image image;
    const std::string refused = Refusal(dir, name, wanted, &module, &image);
    if (!refused.empty()) return notes->push_back(refused);
    const std::vector<std::uint64_t> offsets(wanted.offsets.begin(), wanted.offsets.end());
    std::vector<FoundFrame> frames;
    std::string why;
    const std::string pdb = image.pdbName.empty() ? "" : FindModule(dir, image.pdbName);
    bool named = !pdb.empty() && DbgHelpNames(module, dir, image.imageBase, offsets, &frames, &why);
    if (!named) {
        const std::vector<std::string> tool = ToolFor(image, module);
        if (tool.empty()) {
            notes->push_back(name + ": " + (why.empty() ? "" : why + "; ") +
                             "neither llvm-symbolizer nor addr2line was found" + kToolPlaces);
            return;
        }
        if (!RunBatches(tool, image, offsets, &frames, &why))
            return notes->push_back(name + ": " + why);
    }
    CoffFunctions symbols;
    if (image.kind == ImageKind::kPe) symbols.Read(module);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        FoundFrame& f = frames[i];
        NameFunction(symbols, offsets[i], image.kind == ImageKind::kPe && !image.wide, &f);
        if (!f.function.empty() || !f.file.empty()) (*found)[{name, offsets[i]}] = f;
    }
}

}  // namespace

namespace {

// The offset of the code a frame stands for: the call before a return address, or the
// instruction itself where a crash came (LogFrame::exact).
std::uint64_t CodeOffset(const LogFrame& f) { return f.exact ? f.offset : f.offset - 1; }

}  // namespace

void FrameSymbols::Want(const LogFrame& f) {
    if (f.module.empty() || (!f.function.empty() && !f.file.empty()) || f.offset == 0) return;
    ModuleWanted& m = wanted_[f.module];
    m.buildIds.insert(f.buildId);
    m.offsets.insert(CodeOffset(f));
}

void FrameSymbols::Resolve(const std::string& modulesDir, std::vector<std::string>* notes) {
    for (const auto& item : wanted_)
        SymbolizeModule(modulesDir, item.first, item.second, &found_, notes);
}

bool FrameSymbols::Fill(LogFrame* f) const {
    if (f->module.empty() || (!f->function.empty() && !f->file.empty())) return false;
    if (f->offset == 0) return false;
    const auto it = found_.find({f->module, CodeOffset(*f)});
    if (it == found_.end()) return false;
    if (f->function.empty()) f->function = it->second.function;
    if (f->file.empty() && !it->second.file.empty()) {
        f->file = it->second.file;
        f->line = it->second.line;
    }
    f->symbolized = true;
    return true;
}

}  // namespace qddiag
