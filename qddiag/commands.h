// The commands of qddiag, each run with the words after its name; each returns the exit status.
#ifndef QDDIAG_COMMANDS_H
#define QDDIAG_COMMANDS_H

#include <string>
#include <vector>

namespace qddiag {

using Words = std::vector<std::string>;

struct Command {
    const char* name;
    const char* synopsis;
    const char* summary;  // one line for the overview
    const char* help;     // the rest of its --help
    int (*run)(const Command& command, const Words& words);
};

int RunStatus(const Command& command, const Words& words);
int RunEnable(const Command& command, const Words& words);
int RunDisable(const Command& command, const Words& words);
int RunUnattended(const Command& command, const Words& words);
int RunMode(const Command& command, const Words& words);
int RunLineEdit(const Command& command, const Words& words);  // exclude, include, un...
int RunLog(const Command& command, const Words& words);
int RunSummary(const Command& command, const Words& words);
int RunCheck(const Command& command, const Words& words);
int RunStack(const Command& command, const Words& words);
int RunKeep(const Command& command, const Words& words);
int RunAppend(const Command& command, const Words& words);
int RunCrash(const Command& command, const Words& words);

// The command's help on standard output; returns kExitOk.
int PrintHelp(const Command& command);

}  // namespace qddiag

#endif
