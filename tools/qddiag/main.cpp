// qddiag: the companion tool of QDDebugApi. It reads and edits the profile QDDIAGNOSTIC.INI
// beside a program through the library's own profile code, and reads the log QDDIAGNOSTIC.TXT.
// This file holds the commands' table, their help, and the dispatch.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "commands.h"

namespace qddiag {

namespace {

const char kPlaceHelp[] =
    "PROGRAM|FOLDER is the program whose profile and log are meant, or their folder; the default\n"
    "is the current folder. A running program reads the profile again at its next "
    "initialisation\n"
    "(QDDebugInit, a mode change, or every report while its mode is 0).";

const Command kCommands[] = {
    {"status", "qddiag status [--json] [PROGRAM|FOLDER]",
     "where the files are, what the profile says, whether a program would start",
     "Shows where the profile and the log are, whether the engine is on, whether boxes are\n"
     "shown (warning when the engine is on without DIAGNOSTIC_UNATTENDED=1), the mode in words,\n"
     "the line lists, whether the folder, the profile and the log can be written, and so\n"
     "whether a program started there would initialise and, if not, why and whether it would\n"
     "say so (a failure while the engine is off is silent). Lists the keys the library reads\n"
     "but does not act on, lines of the profile it passes over, and the log's size and times.\n"
     "  --json   the same as one JSON object",
     &RunStatus},
    {"enable", "qddiag enable [PROGRAM|FOLDER]", "DIAGNOSTIC_ENABLE=1",
     "Turns the engine on: DIAGNOSTIC_ENABLE=1. Every program start then shows the notice\n"
     "\"!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!\" (logged instead where\n"
     "DIAGNOSTIC_UNATTENDED=1: see qddiag unattended).",
     &RunEnable},
    {"disable", "qddiag disable [PROGRAM|FOLDER]", "DIAGNOSTIC_ENABLE=0",
     "Turns the engine off: DIAGNOSTIC_ENABLE=0.", &RunDisable},
    {"unattended", "qddiag unattended on|off [PROGRAM|FOLDER]",
     "DIAGNOSTIC_UNATTENDED: no box, for runs nobody watches",
     "on sets DIAGNOSTIC_UNATTENDED=1, for a run nobody watches (CI): no box is ever shown, not\n"
     "the release-build notice, not the dialog, not a critical error, not the library's own\n"
     "failure reports. What a box would show goes to standard error (on Win32 also to the\n"
     "debugger output) and to the log as a line of its kind (the notice as a NOTICE line that\n"
     "names the program), and is answered as a box nobody answers: Ignore, No, OK. off sets\n"
     "DIAGNOSTIC_UNATTENDED=0, the default: boxes are shown.",
     &RunUnattended},
    {"mode", "qddiag mode MODE [PROGRAM|FOLDER]", "DIAGNOSTIC_MODE: log, dialog, ...",
     "Sets DIAGNOSTIC_MODE. MODE is a number or words joined by '+': log (1: assertions are\n"
     "logged), dialog (2: assertions open the Abort/Retry/Ignore box), log+dialog (3), none (0:\n"
     "assertions are dropped). Traces are always logged, critical errors always shown. notify\n"
     "(4) is written as asked but has no effect from the profile. A running program only adds\n"
     "bits at its next initialisation; it drops bits when it starts again.",
     &RunMode},
    {"exclude", "qddiag exclude FILE:LINE|--message N [PROGRAM|FOLDER]",
     "drop a location: its key into EXCLUDE_LINE",
     "Adds the line key of FILE:LINE (its file name, a comma and the line, as the library\n"
     "builds it) to EXCLUDE_LINE, so the location is no longer reported. --message N takes the\n"
     "location of message N of the log (the number after the kind word). A key matches\n"
     "anywhere in the list: view.cpp,1 is matched by an entry view.cpp,12 already.",
     &RunLineEdit},
    {"unexclude", "qddiag unexclude FILE:LINE|--message N [PROGRAM|FOLDER]",
     "report a location again",
     "Removes the entry of FILE:LINE from EXCLUDE_LINE. Only a whole entry is removed; a key\n"
     "that is still matched inside a longer entry is a failure, and nothing is written.",
     &RunLineEdit},
    {"include", "qddiag include FILE:LINE|--message N [PROGRAM|FOLDER]",
     "report only listed locations: its key into INCLUDE_LINE",
     "Adds the line key of FILE:LINE to INCLUDE_LINE. While INCLUDE_LINE is not empty only\n"
     "the locations it matches are reported.",
     &RunLineEdit},
    {"uninclude", "qddiag uninclude FILE:LINE|--message N [PROGRAM|FOLDER]",
     "take a location out of INCLUDE_LINE",
     "Removes the entry of FILE:LINE from INCLUDE_LINE; when the list becomes empty every\n"
     "location is reported again.",
     &RunLineEdit},
    {"log",
     "qddiag log [--all] [--follow] [--kind K] [--json] [--symbolize --modules DIR] "
     "[PROGRAM|FOLDER]",
     "the log's lines",
     "Prints the log. --kind K keeps the messages of those kinds (critical, assert, trace, and\n"
     "notice for the notices of unattended starts; several joined by ','), each with the lines\n"
     "of its text and of its call stack. --follow goes on printing what is appended, and starts\n"
     "again when a program starts the log again, until it is ended. --all prints the kept logs\n"
     "first (DIAGNOSTIC_LOG_KEEP), the oldest first, each with its header, then the log.\n"
     "--json gives the messages as JSON, each with its frames as an array. --symbolize\n"
     "--modules DIR fills in the function, file and line of frames that give only a module and\n"
     "an offset, from the modules of those names in DIR (copies of the program and its libraries\n"
     "or DLLs, with their debug information), by llvm-symbolizer or addr2line; a module whose\n"
     "build id differs from the log's is not used.",
     &RunLog},
    {"summary", "qddiag summary [--all] [--top N] [--json] [PROGRAM|FOLDER]",
     "counts by kind and by location",
     "Counts the log's messages by kind and by location (the N most frequent, 10 by default)\n"
     "and shows the first and last time, as a table or with --json as one JSON object. --all\n"
     "counts the kept logs' messages too (DIAGNOSTIC_LOG_KEEP), as one log from the oldest on.",
     &RunSummary},
};

const Command* Find(const char* name) {
    for (const Command& c : kCommands)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

int Overview(std::FILE* out) {
    std::fprintf(
        out,
        "usage: qddiag COMMAND [OPTIONS] [PROGRAM|FOLDER]\n\n"
        "Reads and edits the QDDebugApi profile QDDIAGNOSTIC.INI beside a program, through "
        "the\nlibrary's own profile code, and reads its log QDDIAGNOSTIC.TXT.\n\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "  %-10s this text, or a command's\n\n%s\n\n"
                 "Exit status: 0 done, 1 failed (the message names the file and the reason),\n"
                 "2 a usage error. 'qddiag COMMAND --help' describes a command.\n",
                 "help", kPlaceHelp);
    return kExitOk;
}

int Help(const Words& words) {
    if (words.empty()) return Overview(stdout);
    const Command* c = Find(words[0].c_str());
    if (c == nullptr) return UsageError("", "qddiag help [COMMAND]", "no command " + words[0]);
    return PrintHelp(*c);
}

}  // namespace

int PrintHelp(const Command& c) {
    std::printf("usage: %s\n\n%s\n\n%s\n", c.synopsis, c.help, kPlaceHelp);
    return kExitOk;
}

}  // namespace qddiag

int main(int argc, char** argv) {
    using namespace qddiag;
    if (argc < 2) {
        Overview(stderr);
        return kExitUsage;
    }
    const Words words(argv + 2, argv + argc);
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") return Help(words);
    const Command* c = Find(name.c_str());
    if (c == nullptr) return UsageError("", "qddiag COMMAND ...", "no command " + name);
    return c->run(*c, words);
}
