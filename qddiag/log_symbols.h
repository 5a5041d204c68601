// The --symbolize pass of qddiag log and qddiag summary: a first reading of every log for the
// frames that give a module and an offset only, their resolution from the modules in a folder
// (symbolize.h), and the outcome of a pass that named nothing.
#ifndef QDDIAG_LOG_SYMBOLS_H
#define QDDIAG_LOG_SYMBOLS_H

#include <string>
#include <vector>

#include "symbolize.h"

namespace qddiag {

// Reads the logs for the frames to resolve and resolves them from the modules in folder modules;
// what could not be done is said at once, module by module (*noted then true). False, with the
// reason, when a log cannot be read.
bool CollectSymbols(const std::vector<std::string>& logs, const std::string& modules,
                    FrameSymbols* symbols, bool* noted, std::string* error);

// A --symbolize that named nothing it was asked for has failed, whatever it printed: said, with
// why, and status 1; else kExitOk.
int SymbolizeOutcome(const FrameSymbols& symbols, bool noted);

}  // namespace qddiag

#endif
