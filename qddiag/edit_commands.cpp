// The editing commands: enable, disable, unattended, mode, stack, keep, append, crash, and the line
// list edits exclude, include, unexclude and uninclude, by FILE:LINE or by the number of a message
// of the log.
#include <cstring>

#include "command_support.h"
#include "edits.h"
#include "formats/kept_logs.h"
#include "profile_check.h"

namespace qddiag {

namespace {

struct ListCommand {
    const char* name;
    const char* listKey;
    bool add;
};

const ListCommand kListCommands[] = {
    {"exclude", "EXCLUDE_LINE", true},
    {"unexclude", "EXCLUDE_LINE", false},
    {"include", "INCLUDE_LINE", true},
    {"uninclude", "INCLUDE_LINE", false},
};

const ListCommand* ListCommandNamed(const char* name) {
    for (const ListCommand& l : kListCommands)
        if (std::strcmp(l.name, name) == 0) return &l;
    return nullptr;
}

// FILE:LINE, or FILE,LINE as a line key is written. The line is after the last separator, so
// that a Windows path with its drive letter works.
bool ParseLocation(const std::string& text, std::string* file, int* line, std::string* error) {
    std::size_t cut = text.rfind(':');
    long long number = 0;
    if (cut == std::string::npos ||
        !ParseNumber(text.substr(cut + 1), -0x80000000LL, 0x7FFFFFFFLL, &number))
        cut = text.rfind(',');
    if (cut == std::string::npos || cut == 0 ||
        !ParseNumber(text.substr(cut + 1), -0x80000000LL, 0x7FFFFFFFLL, &number)) {
        *error = "not a location: " + text + " (FILE:LINE, for example view.cpp:120)";
        return false;
    }
    if (number < 0) {
        *error = "a negative line is never reported, so no list needs it: " + text;
        return false;
    }
    *file = text.substr(0, cut);
    *line = static_cast<int>(number);
    return true;
}

const OptionSpec kDryRun = {"--dry-run", false};

int SetEnable(const Command& c, const Words& words, bool enable) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {kDryRun}, 0, 1, &args, &status)) return status;
    Place place;
    if (!PlaceOf(args, 0, &place, &status)) return status;
    return EditEnable(place, enable, args.Has("--dry-run"));
}

}  // namespace

int RunEnable(const Command& c, const Words& words) { return SetEnable(c, words, true); }

int RunDisable(const Command& c, const Words& words) { return SetEnable(c, words, false); }

namespace {

// A command whose one word is on or off, then the place.
int RunOnOff(const Command& c, const Words& words, int (*edit)(const Place&, bool, bool)) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {kDryRun}, 1, 2, &args, &status)) return status;
    const std::string& word = args.operands[0];
    if (word != "on" && word != "off")
        return UsageError(c.name, c.synopsis, "on or off, not " + word);
    Place place;
    if (!PlaceOf(args, 1, &place, &status)) return status;
    return edit(place, word == "on", args.Has("--dry-run"));
}

// A command whose one word is a number from min to max, then the place.
int RunCount(const Command& c, const Words& words, long long min, long long max,
             int (*edit)(const Place&, int, bool)) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {kDryRun}, 1, 2, &args, &status)) return status;
    long long value = 0;
    if (!ParseNumber(args.operands[0], min, max, &value))
        return UsageError(
            c.name, c.synopsis,
            std::to_string(min) + " to " + std::to_string(max) + ", not " + args.operands[0]);
    Place place;
    if (!PlaceOf(args, 1, &place, &status)) return status;
    return edit(place, static_cast<int>(value), args.Has("--dry-run"));
}

}  // namespace

int RunUnattended(const Command& c, const Words& words) {
    return RunOnOff(c, words, &EditUnattended);
}

int RunAppend(const Command& c, const Words& words) { return RunOnOff(c, words, &EditAppend); }

int RunStack(const Command& c, const Words& words) { return RunCount(c, words, 0, 2, &EditStack); }

// on records crashes (1), dump records them with a minidump on Win32 (2), off installs nothing.
int RunCrash(const Command& c, const Words& words) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {kDryRun}, 1, 2, &args, &status)) return status;
    const std::string& word = args.operands[0];
    const int value = word == "on" ? 1 : word == "dump" ? 2 : word == "off" ? 0 : -1;
    if (value < 0) return UsageError(c.name, c.synopsis, "on, off or dump, not " + word);
    Place place;
    if (!PlaceOf(args, 1, &place, &status)) return status;
    return EditCrash(place, value, args.Has("--dry-run"));
}

int RunKeep(const Command& c, const Words& words) {
    return RunCount(c, words, 0, qd::kMaxKeptLogs, &EditKeep);
}

int RunMode(const Command& c, const Words& words) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {kDryRun}, 1, 2, &args, &status)) return status;
    int mode = 0;
    if (!ParseMode(args.operands[0], &mode))
        return UsageError(c.name, c.synopsis, "not a mode: " + args.operands[0]);
    Place place;
    if (!PlaceOf(args, 1, &place, &status)) return status;
    return EditMode(place, mode, args.Has("--dry-run"));
}

int RunLineEdit(const Command& c, const Words& words) {
    const ListCommand* list = ListCommandNamed(c.name);
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {{"--message", true}, kDryRun}, 0, 2, &args, &status)) return status;
    const bool byMessage = args.HasValue("--message");
    const std::size_t placeIndex = byMessage ? 0 : 1;
    if (!byMessage && args.operands.empty())
        return UsageError(c.name, c.synopsis, "which location? FILE:LINE or --message N");
    if (args.operands.size() > placeIndex + 1)
        return UsageError(c.name, c.synopsis, "unexpected operand " + args.operands.back());
    long long counter = 0;
    if (byMessage && !ParseNumber(args.Value("--message"), 0, 0x7FFFFFFFLL, &counter))
        return UsageError(c.name, c.synopsis, "not a message number: " + args.Value("--message"));
    std::string file, error;
    int line = 0;
    if (!byMessage && !ParseLocation(args.operands[0], &file, &line, &error))
        return UsageError(c.name, c.synopsis, error);
    Place place;
    if (!PlaceOf(args, placeIndex, &place, &status)) return status;
    if (byMessage && !MessageLocation(place, counter, &file, &line, &error)) return Fail(error);
    qd::LineKey key;
    if (!qd::MakeListKey(file.c_str(), line, &key))
        return Fail("the file name of " + file + " holds a line break: no list can hold its key");
    return EditLineList(place, list->listKey, key, list->add, args.Has("--dry-run"));
}

}  // namespace qddiag
