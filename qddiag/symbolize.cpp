// Resolving frames: the modules found in the folder, what kind of image each is (ELF with its
// build id, or PE with its image base), and one run of the symbolizer per module and batch of
// addresses, read back two lines an address (function, then file:line).
#include "symbolize.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include "formats/elf_note.h"

namespace qddiag {

namespace {

#ifndef _WIN32

constexpr std::size_t kBatch = 256;                  // addresses per run of the symbolizer
constexpr std::size_t kMaxOutput = 4 * 1024 * 1024;  // bytes read from one run at most
constexpr int kDeadlineMs = 60000;                   // for one run

enum class ImageKind { kUnknown, kElf, kPe };

struct Image {
    ImageKind kind = ImageKind::kUnknown;
    bool wide = false;                 // ELF64 or PE32+
    unsigned long long imageBase = 0;  // PE: where the offsets of the log count from
    std::string buildId;               // ELF: hex, "" when it has none
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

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
    }
    return image;
}

// The program of that name in the folders of PATH, or "".
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string dir = folders.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;  // never the current folder
        std::string candidate = dir;
        candidate += "/";
        candidate += name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The module of that base name in dir: the exact name, else the one name that matches it
// without regard to case.
std::string FindModule(const std::string& dir, const std::string& name) {
    struct stat st;
    const std::string exact = dir + "/" + name;
    if (stat(exact.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? exact : "";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return "";
    std::string found;
    const std::string wanted = Lower(name);
    while (dirent* e = readdir(d)) {
        if (Lower(e->d_name) == wanted) {
            const std::string path = dir + "/" + e->d_name;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found = path;
        }
    }
    closedir(d);
    return found;
}

long long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs argv[0] with argv, no input, standard error discarded, and returns its output (at
// most kMaxOutput bytes, within the deadline); false when it could not run or did not end well.
bool RunTool(const std::vector<std::string>& argv, std::string* out, std::string* why) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Nothing of qddiag's environment steers the tool (no options, no debuginfod servers).
    char locale[] = "LC_ALL=C";
    char* env[] = {locale, nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        *why = "cannot run " + argv[0];
        return false;
    }
    const long long deadline = NowMs() + kDeadlineMs;
    bool cut = false;
    char chunk[65536];
    for (;;) {
        const long long left = deadline - NowMs();
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            cut = true;
            break;
        }
        const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        out->append(chunk, static_cast<std::size_t>(n));
        if (out->size() > kMaxOutput) {
            cut = true;
            break;
        }
    }
    close(pipeFds[0]);
    if (cut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cut)
        *why = argv[0] + " took too long or wrote too much";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        *why = argv[0] + " failed";
    return !cut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tool for an image: llvm-symbolizer reads both kinds; otherwise addr2line, a mingw one for
// PE images.
std::vector<std::string> ToolFor(const Image& image, const std::string& module) {
    const std::string llvm = FindProgram("llvm-symbolizer");
    if (!llvm.empty())
        return {llvm, "--output-style=GNU", "--no-inlines", "--demangle", "--obj=" + module};
    const std::string name = image.kind == ImageKind::kElf ? "addr2line"
                             : image.wide                  ? "x86_64-w64-mingw32-addr2line"
                                                           : "i686-w64-mingw32-addr2line";
    const std::string tool = FindProgram(name);
    if (tool.empty()) return {};
    return {tool, "-f", "-C", "-e", module};
}

// "file:line" of a symbolizer, with what llvm adds after it (" (discriminator 3)") left off.
bool Location(std::string text, std::string* file, long* line) {
    const std::size_t extra = text.find(" (");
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
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string AddressText(unsigned long long address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", address);
    return text;
}

// Symbolizes the offsets wanted of one module into *found.
void SymbolizeModule(const std::string& dir, const std::string& name, const ModuleWanted& wanted,
                     FoundFrames* found, std::vector<std::string>* notes) {
    if (!IsBaseName(name)) {
        notes->push_back("\"" + name + "\": not a module's base name; passed over");
        return;
    }
    const std::string module = FindModule(dir, name);
    if (module.empty()) {
        notes->push_back(name + ": not in " + dir);
        return;
    }
    const Image image = Examine(module);
    if (image.kind == ImageKind::kUnknown) {
        notes->push_back(module + ": neither an ELF nor a PE image");
        return;
    }
    const std::vector<std::string> tool = ToolFor(image, module);
    if (tool.empty()) {
        notes->push_back(name + ": neither llvm-symbolizer nor addr2line is installed");
        return;
    }
    for (const std::string& id : wanted.buildIds) {
        if (!id.empty() && !image.buildId.empty() && id != image.buildId) {
            std::string note = module;
            note += ": build id " + image.buildId;
            note += ", not the log's " + id;
            note += "; passed over";
            notes->push_back(note);
            return;
        }
    }
    const std::vector<std::uint64_t> offsets(wanted.offsets.begin(), wanted.offsets.end());
    for (std::size_t from = 0; from < offsets.size(); from += kBatch) {
        std::vector<std::string> argv = tool;
        const std::size_t to = std::min(offsets.size(), from + kBatch);
        // A return address: the call is the instruction before it.
        for (std::size_t i = from; i < to; ++i)
            argv.push_back(AddressText(image.imageBase + offsets[i] - 1));
        std::string out, why;
        if (!RunTool(argv, &out, &why)) {
            std::string note = name;
            note += ": ";
            note += why;
            notes->push_back(note);
            return;
        }
        const std::vector<std::string> lines = OutputLines(out);
        for (std::size_t i = from; i < to && 2 * (i - from) + 1 < lines.size(); ++i) {
            FoundFrame f;
            f.function = lines[2 * (i - from)];
            if (f.function == "??") f.function.clear();
            const bool located = Location(lines[2 * (i - from) + 1], &f.file, &f.line);
            if (!located) f.file.clear();
            if (!f.function.empty() || located) (*found)[{name, offsets[i]}] = f;
        }
    }
}

#else  // _WIN32

void SymbolizeModule(const std::string&, const std::string& name, const ModuleWanted&, FoundFrames*,
                     std::vector<std::string>* notes) {
    notes->push_back(name + ": symbolizing needs a POSIX system with llvm-symbolizer or addr2line");
}

#endif

}  // namespace

void FrameSymbols::Want(const LogFrame& f) {
    if (f.module.empty() || (!f.function.empty() && !f.file.empty()) || f.offset == 0) return;
    ModuleWanted& m = wanted_[f.module];
    m.buildIds.insert(f.buildId);
    m.offsets.insert(f.offset);
}

void FrameSymbols::Resolve(const std::string& modulesDir, std::vector<std::string>* notes) {
    for (const auto& item : wanted_)
        SymbolizeModule(modulesDir, item.first, item.second, &found_, notes);
}

bool FrameSymbols::Fill(LogFrame* f) const {
    if (f->module.empty() || (!f->function.empty() && !f->file.empty())) return false;
    const auto it = found_.find({f->module, f->offset});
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
