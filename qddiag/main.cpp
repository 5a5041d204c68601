// qddiag: the companion tool of QDDebugApi. It reads and edits the profile QDDIAGNOSTIC.INI
// beside a program through the library's own profile code, and reads the log QDDIAGNOSTIC.TXT.
// This file holds the commands' table, their help, and the dispatch.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli.h"
#include "commands.h"
#include "output.h"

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
    {"enable", "qddiag enable [--dry-run] [PROGRAM|FOLDER]", "DIAGNOSTIC_ENABLE=1",
     "Turns the engine on: DIAGNOSTIC_ENABLE=1. Every program start then shows the notice\n"
     "\"!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!\" (logged instead where\n"
     "DIAGNOSTIC_UNATTENDED=1: see qddiag unattended).\n"
     "  --dry-run   say what would be written, and write nothing",
     &RunEnable},
    {"disable", "qddiag disable [--dry-run] [PROGRAM|FOLDER]", "DIAGNOSTIC_ENABLE=0",
     "Turns the engine off: DIAGNOSTIC_ENABLE=0.\n"
     "  --dry-run   say what would be written, and write nothing",
     &RunDisable},
    {"unattended", "qddiag unattended [--dry-run] on|off [PROGRAM|FOLDER]",
     "DIAGNOSTIC_UNATTENDED: no box, for runs nobody watches",
     "on sets DIAGNOSTIC_UNATTENDED=1, for a run nobody watches (CI): no box is ever shown, not\n"
     "the release-build notice, not the dialog, not a critical error, not the library's own\n"
     "failure reports. What a box would show goes to standard error (on Win32 also to the\n"
     "debugger output) and to the log as a line of its kind (the notice as a NOTICE line that\n"
     "names the program), and is answered as a box nobody answers: Ignore, No, OK. off sets\n"
     "DIAGNOSTIC_UNATTENDED=0, the default: boxes are shown.\n"
     "  --dry-run   say what would be written, and write nothing",
     &RunUnattended},
    {"mode", "qddiag mode [--dry-run] MODE [PROGRAM|FOLDER]", "DIAGNOSTIC_MODE: log, dialog, ...",
     "Sets DIAGNOSTIC_MODE. MODE is a number or words joined by '+': log (1: assertions are\n"
     "logged), dialog (2: assertions open the Abort/Retry/Ignore box), log+dialog (3), none (0:\n"
     "assertions are dropped). Traces are always logged, critical errors always shown. notify\n"
     "(4) is written as asked but has no effect from the profile. A running program only adds\n"
     "bits at its next initialisation; it drops bits when it starts again.\n"
     "  --dry-run   say what would be written, and write nothing",
     &RunMode},
    {"stack", "qddiag stack [--dry-run] 0|1|2 [PROGRAM|FOLDER]",
     "DIAGNOSTIC_STACK: which messages carry their call stack",
     "Sets DIAGNOSTIC_STACK: 0 (the default) logs and shows no call stacks; 1 gives assertions\n"
     "and critical errors that are logged or shown the call stack of the reporting thread, as\n"
     "frame lines after the message in the log and its first frames in the box; 2 gives traces\n"
     "theirs too.\n"
     "  --dry-run   say what would be written, and write nothing",
     &RunStack},
    {"keep", "qddiag keep [--dry-run] N [PROGRAM|FOLDER]",
     "DIAGNOSTIC_LOG_KEEP: how many earlier logs a start keeps",
     "Sets DIAGNOSTIC_LOG_KEEP=N (0 to 99). With N above 0 a start of the log keeps the log as\n"
     "QDDIAGNOSTIC.1.TXT, the earlier kept logs moving up one number to N, instead of emptying\n"
     "it; a log that holds no message is emptied as before. With DIAGNOSTIC_LOG_APPEND=1 a start\n"
     "keeps the log only once it holds more than 4 MiB. 0, the default, keeps nothing.\n"
     "  --dry-run   say what would be written, and write nothing",
     &RunKeep},
    {"append", "qddiag append [--dry-run] on|off [PROGRAM|FOLDER]",
     "DIAGNOSTIC_LOG_APPEND: every start adds to the log",
     "on sets DIAGNOSTIC_LOG_APPEND=1: a start of the log writes its header after what the log\n"
     "holds, with a notice naming the process and the program, instead of emptying it, so that\n"
     "the runs of a whole test suite follow each other in one log. A start that finds the log\n"
     "past 4 MiB first keeps it (DIAGNOSTIC_LOG_KEEP, see qddiag keep) or, without kept logs,\n"
     "empties it, so that the disk it takes stays bounded. off sets DIAGNOSTIC_LOG_APPEND=0, the\n"
     "default.\n"
     "  --dry-run   say what would be written, and write nothing",
     &RunAppend},
    {"crash", "qddiag crash [--dry-run] on|off|dump [PROGRAM|FOLDER]",
     "DIAGNOSTIC_CRASH: a crash leaves its record in the log",
     "on sets DIAGNOSTIC_CRASH=1: a program that crashes (a fatal signal on POSIX, an unhandled\n"
     "exception on Win32, an uncaught C++ exception, abort()) leaves one CRASH line in the log,\n"
     "with what happened and the frames of the crashing thread, also told on standard error,\n"
     "and then ends as it would have without it. dump sets DIAGNOSTIC_CRASH=2: on Win32 a\n"
     "minidump of the process is written beside the log as well (QDDIAGNOSTIC.DMP), named in\n"
     "the record. off sets DIAGNOSTIC_CRASH=0, the default: nothing is installed. A running\n"
     "program takes the change at its next initialisation.\n"
     "  --dry-run   say what would be written, and write nothing",
     &RunCrash},
    {"exclude", "qddiag exclude [--dry-run] FILE:LINE|--message N [PROGRAM|FOLDER]",
     "drop a location: its key into EXCLUDE_LINE",
     "Adds the line key of FILE:LINE (its file name, a comma and the line, as the library\n"
     "builds it) to EXCLUDE_LINE, so the location is no longer reported. --message N takes the\n"
     "location of message N of the log (the number after the kind word). A key matches\n"
     "anywhere in the list: view.cpp,1 is matched by an entry view.cpp,12 already, and an\n"
     "entry review.cpp,120 drops view.cpp,12 too; the other locations of the log that the new\n"
     "list drops, and the entries the new one matches as well, are named as a warning. A list\n"
     "that would not read back as written (a key with blanks or quotes around it) is refused,\n"
     "and nothing is written.\n"
     "  --dry-run   say what would be written and what it would also match; write nothing",
     &RunLineEdit},
    {"unexclude", "qddiag unexclude [--dry-run] FILE:LINE|--message N [PROGRAM|FOLDER]",
     "report a location again",
     "Removes the entry of FILE:LINE from EXCLUDE_LINE. Only a whole entry is removed; a key\n"
     "that is still matched inside a longer entry is a failure, and nothing is written. The\n"
     "other locations of the log that are reported again are named as a warning.\n"
     "  --dry-run   say what would be written and what it would change; write nothing",
     &RunLineEdit},
    {"include", "qddiag include [--dry-run] FILE:LINE|--message N [PROGRAM|FOLDER]",
     "report only listed locations: its key into INCLUDE_LINE",
     "Adds the line key of FILE:LINE to INCLUDE_LINE. While INCLUDE_LINE is not empty only\n"
     "the locations it matches are reported; the other locations of the log that the edit\n"
     "lets through or drops are named as a warning.\n"
     "  --dry-run   say what would be written and what it would change; write nothing",
     &RunLineEdit},
    {"uninclude", "qddiag uninclude [--dry-run] FILE:LINE|--message N [PROGRAM|FOLDER]",
     "take a location out of INCLUDE_LINE",
     "Removes the entry of FILE:LINE from INCLUDE_LINE; when the list becomes empty every\n"
     "location is reported again.\n"
     "  --dry-run   say what would be written and what it would change; write nothing",
     &RunLineEdit},
    {"log",
     "qddiag log [--all] [--follow] [--kind K] [--json] [--symbolize --modules DIR] "
     "[PROGRAM|FOLDER|LOG...]",
     "the log's lines",
     "Prints the log. --kind K keeps the messages of those kinds (critical, assert, trace,\n"
     "crash for the records of crashes (DIAGNOSTIC_CRASH), and notice for the notices of\n"
     "unattended starts; several joined by ','), each with the lines of its text and of its\n"
     "call stack. --follow goes on printing what is appended to one log,\n"
     "and starts again when a program starts the log again, until it is ended. --all prints\n"
     "the kept logs of a program or folder first (DIAGNOSTIC_LOG_KEEP), the oldest first, each\n"
     "with its header, then the log. --json prints one JSON object per message, one to a line\n"
     "(JSON Lines): the log it came from (log), its line number there (lineNumber), time, kind,\n"
     "counter, path, line, its line key (key, null for a notice), text (null for none) and its\n"
     "frames as an array (frames). --symbolize\n"
     "--modules DIR fills in the function, file and line of frames that give only a module and\n"
     "an offset, from the modules of those names in DIR (copies of the program and its\n"
     "libraries or DLLs, with their debug information), by llvm-symbolizer or addr2line; a\n"
     "module whose build id differs from the log's is not used. Each operand is a program or\n"
     "a folder, for its QDDIAGNOSTIC.TXT, or a log file; several are printed one after the\n"
     "other, each under a line \"==> LOG <==\". On a terminal, control characters of the log\n"
     "show as '?'; elsewhere the log's bytes go out as they are.",
     &RunLog},
    {"summary",
     "qddiag summary [--all] [--top N] [--json] [--symbolize --modules DIR] "
     "[PROGRAM|FOLDER|LOG...]",
     "counts by kind and by location, of one log or several merged",
     "Counts the messages of a log by kind and by location (the N most frequent, 10 by\n"
     "default): for each location its count, its kinds, its first and last time and the text\n"
     "of its first message, as a table or with --json as one JSON object. Crashes (CRASH\n"
     "records) are counted by where they happened instead: the innermost frame in the program's\n"
     "own module, the one its record names (else its innermost frame), by module and offset or,\n"
     "with --symbolize --modules DIR (as for qddiag log), by function. Each operand is a\n"
     "program or a folder, for its QDDIAGNOSTIC.TXT, or a log file (logs sent from other\n"
     "machines, under any name); several are merged: a location's count is summed, the table\n"
     "says in how many logs it occurs, and its first and last time and first message are the\n"
     "earliest and latest of the logs' by their time. --all takes the kept logs of a program or\n"
     "folder too (DIAGNOSTIC_LOG_KEEP), the oldest first, merged as several logs are.",
     &RunSummary},
    {"check", "qddiag check [--kind K] [--all] [--top N] [PROGRAM|FOLDER|LOG...]",
     "the gate of a CI job: exit 1 when the logs hold failures",
     "Exits 1 when the logs hold messages of the kinds K (critical, assert, trace, crash,\n"
     "joined by ','; critical errors, assertions and crashes by default), and prints the\n"
     "locations that failed most (the N most frequent, 10 by default) and where the crashes\n"
     "happened as summary does; exits 0 when they hold none;\n"
     "exits 2 when a log cannot be read (a suite that never started its log does not pass) or\n"
     "the command is wrong. Each operand is a program or a folder, for its QDDIAGNOSTIC.TXT, or\n"
     "a log file; --all takes the kept logs of a program or folder too (DIAGNOSTIC_LOG_KEEP).\n"
     "After a suite run with QDDIAGNOSTIC_ENABLE=1 QDDIAGNOSTIC_MODE=1 QDDIAGNOSTIC_UNATTENDED=1\n"
     "QDDIAGNOSTIC_LOG_APPEND=1 QDDIAGNOSTIC_LOG_KEEP=99 in its environment:\n"
     "  qddiag check --all build/tests",
     &RunCheck},
};

const Command* Find(const char* name) {
    for (const Command& c : kCommands)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

std::string OverviewText() {
    std::string text =
        "usage: qddiag COMMAND [OPTIONS] [PROGRAM|FOLDER]\n\n"
        "Reads and edits the QDDebugApi profile QDDIAGNOSTIC.INI beside a program, through the\n"
        "library's own profile code, and reads its log QDDIAGNOSTIC.TXT.\n\n";
    auto line = [&](const char* name, const char* summary) {
        std::string n = name;
        n.resize(10, ' ');
        text += "  " + n + " " + summary + "\n";
    };
    for (const Command& c : kCommands) line(c.name, c.summary);
    line("help", "this text, or a command's");
    text += std::string("\n") + kPlaceHelp +
            "\n\nExit status: 0 done, 1 failed (the message names the file and the reason; also\n"
            "when the output could not be written), 2 a usage error; check exits 1 when the logs\n"
            "hold failures and 2 when one cannot be read. 'qddiag COMMAND --help' describes a\n"
            "command.\n";
    return text;
}

const char kHelpSynopsis[] = "qddiag help [COMMAND]";

int Help(const Words& words) {
    if (words.empty()) {
        Print(OverviewText());
        return kExitOk;
    }
    if (words[0] == "--help" || words[0] == "-h") {
        Print(std::string("usage: ") + kHelpSynopsis +
              "\n\nDescribes COMMAND, as 'qddiag COMMAND --help' does; without one, lists the "
              "commands.\n");
        return kExitOk;
    }
    if (words.size() > 1)
        return UsageError("help", kHelpSynopsis, "unexpected operand " + words.back());
    const Command* c = Find(words[0].c_str());
    if (c == nullptr) return UsageError("", kHelpSynopsis, "no command " + words[0]);
    return PrintHelp(*c);
}

// Runs the command. Memory that cannot be had (or any other failure of the runtime) ends it as
// a failure with a message, never with an uncaught exception.
int Run(const std::string& name, const Words& words) {
    try {
        if (name == "help" || name == "--help" || name == "-h") return Help(words);
        const Command* c = Find(name.c_str());
        if (c == nullptr) return UsageError("", "qddiag COMMAND ...", "no command " + name);
        return c->run(*c, words);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(std::string("failed: ") + e.what());
    }
}

}  // namespace

int PrintHelp(const Command& c) {
    Print(std::string("usage: ") + c.synopsis + "\n\n" + c.help + "\n\n" + kPlaceHelp + "\n");
    return kExitOk;
}

}  // namespace qddiag

int main(int argc, char** argv) {
    using namespace qddiag;
    if (argc < 2) {
        std::fputs(OverviewText().c_str(), stderr);
        return kExitUsage;
    }
    try {
        const Words words(argv + 2, argv + argc);
        return FinishOutput(Run(argv[1], words));
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    }
}
