// The --symbolize pass over logs, for qddiag log and qddiag summary.
#include "log_symbols.h"

#include "command_support.h"
#include "log_file.h"
#include "output.h"

namespace qddiag {

bool CollectSymbols(const std::vector<std::string>& logs, const std::string& modules,
                    FrameSymbols* symbols, bool* noted, std::string* error) {
    for (const std::string& log : logs) {
        LogTotals totals;
        if (!ReadLog(
                log,
                [&](const LogEntry& e) {
                    for (const LogFrame& f : e.frames) symbols->Want(f);
                },
                &totals, error))
            return false;
    }
    std::vector<std::string> notes;
    symbols->Resolve(modules, &notes);
    for (const std::string& n : notes) Note(n);
    *noted = !notes.empty();
    if (!symbols->AnyWanted())
        Note("--symbolize: every frame of the log names its function already");
    return true;
}

int SymbolizeOutcome(const FrameSymbols& symbols, bool noted) {
    if (!symbols.AnyWanted() || symbols.AnyFound()) return kExitOk;
    return Fail(noted ? "--symbolize named no frame, for the reasons above"
                      : "--symbolize named no frame: the modules' information names none of the "
                        "log's addresses");
}

}  // namespace qddiag
