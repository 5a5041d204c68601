// Walking the loader's list of modules (dl_iterate_phdr): the segments that hold an address and
// the build id among a module's notes. The loader holds its list's lock while it calls us, so
// each visit only copies what it needs.
#include "platform/posix/stack/loaded_modules.h"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <string_view>

#include "formats/cut_text.h"
#include "formats/elf_note.h"
#include "platform/posix/fork_registry.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// A loaded segment's address as a pointer to its bytes.
const unsigned char* InMemory(std::uintptr_t address) {
    const unsigned char* bytes = nullptr;
    std::memcpy(&bytes, &address, sizeof bytes);
    return bytes;
}

// The GNU build id among the notes of one PT_NOTE segment, copied into m. A loaded module's
// notes are in the process's own byte order.
void ReadBuildIdNote(const unsigned char* at, std::size_t size, std::size_t alignment,
                     LoadedModule* m) {
    const BuildIdNote id =
        FindBuildIdNote(at, size, alignment, __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    if (id.size == 0) return;
    std::memcpy(m->buildId, id.bytes, id.size);
    m->buildIdLength = id.size;
}

// The main program's path: the loader names it "", and /proc/self/exe says what it is.
void MainProgramPath(LoadedModule* m) {
    const ssize_t n = Sys().readlink("/proc/self/exe", m->path, sizeof m->path);
    m->pathCut = n < 0 || static_cast<std::size_t>(n) >= sizeof m->path;
    if (n < 0) {
        m->path[0] = '\0';
    } else {
        m->path[static_cast<std::size_t>(n) < sizeof m->path ? n : sizeof m->path - 1] = '\0';
    }
}

// What the loader's entry says of a module, copied into m while the loader holds its list.
void CopyModule(const dl_phdr_info* info, bool first, LoadedModule* m) {
    std::memset(m, 0, sizeof *m);
    m->bias = info->dlpi_addr;
    m->low = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            const std::uintptr_t align = ph.p_align > 1 ? ph.p_align : 1;
            const std::uintptr_t start = (info->dlpi_addr + ph.p_vaddr) & ~(align - 1);
            if (start < m->low) m->low = start;
            if (info->dlpi_addr + ph.p_vaddr + ph.p_memsz > m->high)
                m->high = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        } else if (ph.p_type == PT_NOTE && m->buildIdLength == 0) {
            ReadBuildIdNote(InMemory(info->dlpi_addr + ph.p_vaddr), ph.p_filesz,
                            ph.p_align == 8 ? 8 : 4, m);
        }
    }
    const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    m->mainProgram = first && name[0] == '\0';
    if (m->mainProgram) {
        MainProgramPath(m);
        return;
    }
    const std::string_view path = name;
    m->pathCut = CopyCut(path, m->path, sizeof m->path) < path.size();
}

bool HoldsAddress(const dl_phdr_info* info, std::uintptr_t address) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && address >= start && address - start < ph.p_memsz) return true;
    }
    return false;
}

struct Search {
    const std::uintptr_t* addresses;
    int count;
    LoadedModule* modules;
    int maxModules;
    int* moduleOf;
    int found;
    bool first;
    unsigned long long unloads;
};

int VisitModule(dl_phdr_info* info, std::size_t size, void* data) {
    auto* s = static_cast<Search*>(data);
    const bool first = s->first;
    s->first = false;
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
        s->unloads = info->dlpi_subs;
    int index = -1;
    for (int i = 0; i < s->count; ++i) {
        if (s->moduleOf[i] != -1 || !HoldsAddress(info, s->addresses[i])) continue;
        if (index == -1) {
            if (s->found == s->maxModules) return 0;
            index = s->found++;
            CopyModule(info, first, &s->modules[index]);
        }
        s->moduleOf[i] = index;
    }
    return 0;
}

struct OwnRange {
    std::uintptr_t self;
    std::uintptr_t low;
    std::uintptr_t high;
    bool found;
};

int VisitForOwnRange(dl_phdr_info* info, std::size_t, void* data) {
    auto* r = static_cast<OwnRange*>(data);
    if (!HoldsAddress(info, r->self)) return 0;
    r->low = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < r->low) r->low = start;
        if (start + ph.p_memsz > r->high) r->high = start + ph.p_memsz;
    }
    r->found = r->low < r->high;
    return 1;
}

// The loader's walk, with fork() held off: the loader holds its list's lock while it calls us,
// and a child forked meanwhile finds that lock taken for good (the C library does not renew it
// in the child), so that the child's first walk, and its first exception, would wait forever.
void WalkModules(int (*visit)(dl_phdr_info*, std::size_t, void*), void* data) {
    const NoForkScope noFork;
    dl_iterate_phdr(visit, data);
}

}  // namespace

int FindModules(const std::uintptr_t* addresses, int count, LoadedModule* modules, int maxModules,
                int* moduleOf, unsigned long long* unloads) {
    for (int i = 0; i < count; ++i) moduleOf[i] = -1;
    Search s{addresses, count, modules, maxModules, moduleOf, 0, true, 0};
    WalkModules(&VisitModule, &s);
    *unloads = s.unloads;
    return s.found;
}

void ReadBuildIdInMemory(const void* programHeaders, int count, std::uintptr_t bias,
                         LoadedModule* m) {
    const auto* headers = static_cast<const ElfW(Phdr)*>(programHeaders);
    for (int i = 0; i < count && m->buildIdLength == 0; ++i) {
        const ElfW(Phdr)& ph = headers[i];
        if (ph.p_type == PT_NOTE)
            ReadBuildIdNote(InMemory(bias + ph.p_vaddr), ph.p_filesz, ph.p_align == 8 ? 8 : 4, m);
    }
}

bool OwnCodeRange(std::uintptr_t* low, std::uintptr_t* high) {
    OwnRange r{reinterpret_cast<std::uintptr_t>(&OwnCodeRange), 0, 0, false};
    WalkModules(&VisitForOwnRange, &r);
    *low = r.low;
    *high = r.high;
    return r.found;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
