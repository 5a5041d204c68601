// DbgHelp over one module's file, loaded at the log's image base in a symbol session of its own
// (no process is looked into), its program database looked for in the modules' folder only.
#include <windows.h>

#include <dbghelp.h>

#include "dbghelp_names.h"

namespace qddiag {

namespace {

// A session handle of qddiag's own: DbgHelp takes any value that is unique in the process when
// it looks into no process.
HANDLE const kSession = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x5164));

void NameOne(DWORD64 address, FoundFrame* f) {
    alignas(SYMBOL_INFO) char room[sizeof(SYMBOL_INFO) + MAX_SYM_NAME];
    SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(room);
    ZeroMemory(room, sizeof room);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = MAX_SYM_NAME;
    DWORD64 displacement = 0;
    if (SymFromAddr(kSession, address, &displacement, symbol)) f->function = symbol->Name;
    IMAGEHLP_LINE64 line = {};
    line.SizeOfStruct = sizeof line;
    DWORD column = 0;
    if (SymGetLineFromAddr64(kSession, address, &column, &line) && line.FileName != nullptr) {
        f->file = line.FileName;
        f->line = static_cast<long>(line.LineNumber);
    }
}

}  // namespace

bool DbgHelpNames(const std::string& module, const std::string& dir, unsigned long long imageBase,
                  const std::vector<std::uint64_t>& offsets, std::vector<FoundFrame>* found,
                  std::string* why) {
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS |
                  SYMOPT_NO_PROMPTS);
    if (!SymInitialize(kSession, dir.c_str(), FALSE)) {
        *why = "DbgHelp did not start";
        return false;
    }
    const DWORD64 base =
        SymLoadModuleEx(kSession, nullptr, module.c_str(), nullptr, imageBase, 0, nullptr, 0);
    IMAGEHLP_MODULE64 facts = {};
    facts.SizeOfStruct = sizeof facts;
    const bool loaded =
        base != 0 && SymGetModuleInfo64(kSession, base, &facts) && facts.SymType == SymPdb;
    if (loaded) {
        found->assign(offsets.size(), FoundFrame());
        for (std::size_t i = 0; i < offsets.size(); ++i) NameOne(base + offsets[i], &(*found)[i]);
    } else {
        *why = "DbgHelp read no program database for it";
    }
    SymCleanup(kSession);
    return loaded;
}

}  // namespace qddiag
