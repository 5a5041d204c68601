// The system's part of qddiag log --symbolize: where a symbolizer and a module are, and one run
// of a symbolizer, with its arguments as an argument vector (no shell), an environment of its
// own, no input, a bounded output and a deadline.
#ifndef QDDIAG_SYMBOL_TOOLS_H
#define QDDIAG_SYMBOL_TOOLS_H

#include <string>
#include <vector>

namespace qddiag {

// The program of that name (on Win32 with ".exe" added): on POSIX in the folders of PATH that
// are absolute; on Win32 beside qddiag.exe first, then in the folders of PATH. "" when none.
std::string FindProgram(const std::string& name);

// The module of that base name in dir: the exact name, else the one name that matches it
// without regard to case (Windows names are written in any case). "" when none.
std::string FindModule(const std::string& dir, const std::string& name);

// Runs argv[0] with argv and returns its standard output (standard error discarded); false,
// with *why, when it could not run, did not end well, took too long or wrote too much.
bool RunTool(const std::vector<std::string>& argv, std::string* out, std::string* why);

}  // namespace qddiag

#endif
