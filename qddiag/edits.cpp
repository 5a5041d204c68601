// Profile edits. Each checks first that the profile is a file the library would write and that
// this process may write it (so that a refusal names the reason), writes the template when the
// options section is missing, exactly as a program's first start would, then writes its one key
// and reads it back. A dry run does the checks and says what it would write, and writes nothing.
#include "edits.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cli.h"
#include "formats/log_line.h"
#include "formats/profile_syntax.h"
#include "log_file.h"
#include "output.h"
#include "platform/platform.h"
#include "profile/profile_template.h"
#include "profile/settings.h"
#include "profile_check.h"

namespace qddiag {

namespace {

constexpr std::size_t kRawValueSize = 65536;
// Locations a warning names at most; the rest are counted.
constexpr std::size_t kMaxNamed = 20;

// Why the profile cannot be written, or "" when it can be. A link at its name is judged as the
// library judges it (input_file.h): one it follows is edited where it leads, as the library's
// own writes do.
std::string WhyNotWritable(const Place& p) {
    const PathFacts f = Examine(p.profile);
    const std::string named = f.link && f.kind != FileKind::kLink
                                  ? p.profile + " (a symbolic link" +
                                        (f.linkTarget.empty() ? "" : " to " + f.linkTarget) + ")"
                                  : p.profile;
    switch (f.kind) {
        case FileKind::kLink:
            return p.profile + " is " + f.reason +
                   (f.linkTarget.empty() ? "" : ", to " + f.linkTarget) +
                   ": qddiag does not edit through it either";
        case FileKind::kDirectory: return named + " is a directory, not a profile";
        case FileKind::kNullDevice: return named + " is the null device, not a profile";
        case FileKind::kOther: return named + " is not a regular file";
        case FileKind::kUnreadable: return "cannot examine " + p.profile + ": " + f.reason;
        case FileKind::kRegular:
            if (!f.refused.empty()) return named + " is " + f.refused + ": qddiag does not edit it";
            return f.writable ? std::string() : named + " is not writable: " + f.reason;
        case FileKind::kMissing: break;
    }
    if (!f.folderWritable)
        return named + " cannot be created: the folder " +
               (f.link ? std::string("it would be created in") : p.folder) +
               " is not writable: " + f.folderReason;
    return std::string();
}

std::string WriteFailure(const Place& p) {
    const unsigned long error = qd::platform::LastError();
    return "could not write " + p.profile +
           (error != 0 ? ": " + SystemErrorText(error) : std::string());
}

bool SectionPresent(const Place& p) {
    char section[8];
    return qd::platform::ProfileGetSection(qd::kOptionsSection, section, sizeof section,
                                           p.profile.c_str()) != 0;
}

// Writes the template when the options section has no entries, with the library's own step
// (under the profile lock, so that a program's write made meanwhile is kept), so that the
// profile keeps its comments and every key. A dry run only says it would.
bool EnsureOptions(const Place& p, bool dryRun, std::string* error) {
    if (dryRun) {
        if (!SectionPresent(p))
            Note("would write the template into " + p.profile +
                 " first (as a program's first "
                 "start does)");
        return true;
    }
    switch (qd::EnsureProfile(p.profile.c_str())) {
        case qd::ProfileSetup::kPresent: return true;
        case qd::ProfileSetup::kTemplateWritten:
            Note("wrote the template into " + p.profile + " (as a program's first start does)");
            return true;
        case qd::ProfileSetup::kFailed: break;
    }
    *error = WriteFailure(p);
    return false;
}

// The checks every edit starts with; false with the exit status in *status.
bool Prepare(const Place& p, bool dryRun, int* status) {
    std::string error = WhyNotWritable(p);
    if (error.empty() && EnsureOptions(p, dryRun, &error)) return true;
    *status = Fail(error);
    return false;
}

void Done(const Place& p, const std::string& what) { PrintLine(Shown(p.profile + ": " + what)); }

// What a dry run says instead of writing key=value.
void WouldWrite(const Place& p, const std::string& key, const std::string& value,
                const std::string& why) {
    Done(p, "would write " + key + "=" + value + why + "; nothing written (--dry-run)");
}

// The list's value as the profile holds it, uncut; false when it is longer than a list.
bool ReadWholeList(const Place& p, const char* key, qd::LineList* list, std::string* error) {
    std::vector<char> buf(kRawValueSize);
    const std::size_t n = qd::platform::ProfileGetString(qd::kOptionsSection, key, "", buf.data(),
                                                         buf.size(), p.profile.c_str());
    if (n >= qd::kLineListSize) {
        *error = std::string(key) + " in " + p.profile + " holds " + std::to_string(n) +
                 " characters, more than the 999 the library reads; qddiag does not rewrite "
                 "it (shorten it by hand)";
        return false;
    }
    qd::ListAssign(list, buf.data());
    return true;
}

std::string Joined(const std::set<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : "; ") + s;
    return out;
}

// A location of the log, by its line key.
struct SeenLocation {
    std::string path;
    long long line = 0;
    std::size_t messages = 0;
};

// The locations of the place's log (its messages'), by key; empty when there is no log to read.
std::map<std::string, SeenLocation> LogLocations(const Place& p) {
    std::map<std::string, SeenLocation> seen;
    LogTotals totals;
    std::string error;
    ReadLog(
        p.log,
        [&](const LogEntry& e) {
            qd::LineKey key;
            if (!IsMessage(e) || e.line < 0 ||
                !qd::MakeLineKey(e.path.c_str(), static_cast<int>(e.line), &key))
                return;
            SeenLocation& l = seen[key.text];
            if (l.messages++ == 0) {
                l.path = e.path;
                l.line = e.line;
            }
        },
        &totals, &error);
    return seen;
}

// Whether a location is reported as far as the list decides, by the library's own tests.
bool LetThrough(const char* listKey, const qd::LineList& list, const SeenLocation& l) {
    const int line = static_cast<int>(l.line);
    if (std::strcmp(listKey, "INCLUDE_LINE") == 0)
        return qd::IsIncluded(list, l.path.c_str(), line);
    return !qd::IsExcluded(list, l.path.c_str(), line);
}

std::string Named(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < kMaxNamed; ++i)
        out += (i > 0 ? "; " : "") + items[i];
    if (items.size() > kMaxNamed)
        out += "; and " + std::to_string(items.size() - kMaxNamed) + " more";
    return out;
}

// Warns of what the edit does beyond its key: the other locations of the log whose messages it
// drops or lets through now, and the entries of the list that a new entry also matches.
void WarnOfOtherMatches(const Place& p, const char* listKey, const qd::LineKey& key,
                        const qd::LineList& before, const qd::LineList& after, bool add) {
    std::vector<std::string> dropped, reported;
    for (const auto& item : LogLocations(p)) {
        if (item.first == key.text) continue;
        const bool was = LetThrough(listKey, before, item.second);
        const bool is = LetThrough(listKey, after, item.second);
        if (was == is) continue;
        const std::size_t n = item.second.messages;
        const std::string text = item.first + " (" + item.second.path + ", line " +
                                 std::to_string(item.second.line) + ": " + std::to_string(n) +
                                 (n == 1 ? " message)" : " messages)");
        (is ? reported : dropped).push_back(text);
    }
    const std::string list = std::string(listKey) + "=" + after.text;
    // An include list that was empty reported every location: now only those it matches.
    const bool firstInclude =
        std::strcmp(listKey, "INCLUDE_LINE") == 0 && before.text[0] == '\0' && add;
    if (!dropped.empty() && firstInclude)
        Warning("INCLUDE_LINE was empty, so every location was reported; with " + list +
                " only those it matches are, and these locations of " + p.log +
                " are no longer: " + Named(dropped));
    else if (!dropped.empty())
        Warning("a key matches anywhere in the list, so " + list +
                " also drops these locations of " + p.log + ": " + Named(dropped));
    if (!reported.empty())
        Warning("a key matches anywhere in the list, so " + list +
                " also reports these locations of " + p.log + " again: " + Named(reported));
    if (!add) return;
    // The entries already there that the new one matches as well.
    std::vector<std::string> entries;
    const std::string text = before.text;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t end = std::min(text.find(';', from), text.size());
        const std::string entry(
            qd::TrimProfileBlanks(std::string_view(text).substr(from, end - from)));
        if (!entry.empty() && entry != key.text && std::strstr(key.text, entry.c_str()) != nullptr)
            entries.push_back(entry);
        from = end + 1;
    }
    if (!entries.empty())
        Warning(std::string("the entry ") + key.text + " also matches the locations that " +
                Named(entries) + " of " + listKey + " match already");
}

}  // namespace

std::string ReadBackProblem(const char* key, const std::string& value) {
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return "it holds a line break or a NUL, which the profile's one line cannot";
    const std::string line = std::string(key) + "=" + value;
    const qd::ProfileLine read = qd::ClassifyProfileLine(line, false);
    const std::string_view back = qd::UnquoteProfileValue(read.value);
    if (back == value) return std::string();
    return "it would read back as \"" + std::string(back) +
           "\" (the profile drops blanks around a value and one pair of quotes around it)";
}

namespace {

// A key that is on (1) or off (0): checked, written and read back as one edit under the profile
// lock, so that no other process's edit falls in between.
int EditSwitch(const Place& p, const char* key, bool (*read)(const char*),
               bool (*save)(const char*, bool), bool on, bool dryRun) {
    int status = kExitOk;
    if (!Prepare(p, dryRun, &status)) return status;
    const char* ini = p.profile.c_str();
    const std::string value = on ? "1" : "0";
    if (dryRun) {
        if (read(ini) == on)
            Done(p, std::string(key) + " already " + (on ? "on" : "off") + "; unchanged");
        else
            WouldWrite(p, key, value, "");
        return kExitOk;
    }
    const qd::ProfileEditLock lock(ini);
    if (!lock.held()) return Fail("cannot lock " + p.profile + " for an edit");
    if (read(ini) == on) {
        Done(p, std::string(key) + " already " + (on ? "on" : "off") + "; unchanged");
        return kExitOk;
    }
    if (!save(ini, on)) return Fail(WriteFailure(p));
    if (read(ini) != on)
        return Fail("wrote " + std::string(key) + "=" + value + " into " + p.profile +
                    ", but it does not read back");
    Done(p, std::string(key) + "=" + value);
    return kExitOk;
}

}  // namespace

int EditEnable(const Place& p, bool enable, bool dryRun) {
    return EditSwitch(p, qd::kKeyEnable, &qd::ReadEnableOption, &qd::SaveEnableOption, enable,
                      dryRun);
}

int EditUnattended(const Place& p, bool unattended, bool dryRun) {
    return EditSwitch(p, qd::kKeyUnattended, &qd::ReadUnattendedOption, &qd::SaveUnattendedOption,
                      unattended, dryRun);
}

int EditAppend(const Place& p, bool append, bool dryRun) {
    return EditSwitch(p, qd::kKeyLogAppend, &qd::ReadLogAppendOption, &qd::SaveLogAppendOption,
                      append, dryRun);
}

namespace {

// A key that holds one number and is not in the template (a profile without options reads it
// as 0): checked, written and read back as one edit under the profile lock.
int EditNumber(const Place& p, const char* key, int value, bool dryRun) {
    int status = kExitOk;
    if (!Prepare(p, dryRun, &status)) return status;
    const char* ini = p.profile.c_str();
    const std::string text = std::to_string(value);
    const std::string already = std::string(key) + " already " + text + "; unchanged";
    if (dryRun) {
        if (qd::ReadScalarOption(ini, key) == value)
            Done(p, already);
        else
            WouldWrite(p, key, text, "");
        return kExitOk;
    }
    const qd::ProfileEditLock lock(ini);
    if (!lock.held()) return Fail("cannot lock " + p.profile + " for an edit");
    if (qd::ReadScalarOption(ini, key) == value) {
        Done(p, already);
        return kExitOk;
    }
    if (!qd::SaveScalarOption(ini, key, value)) return Fail(WriteFailure(p));
    if (qd::ReadScalarOption(ini, key) != value)
        return Fail("wrote " + std::string(key) + "=" + text + " into " + p.profile +
                    ", but it does not read back");
    Done(p, std::string(key) + "=" + text);
    return kExitOk;
}

}  // namespace

int EditStack(const Place& p, int stack, bool dryRun) {
    return EditNumber(p, qd::kKeyStack, stack, dryRun);
}

int EditKeep(const Place& p, int keep, bool dryRun) {
    return EditNumber(p, qd::kKeyLogKeep, keep, dryRun);
}

int EditCrash(const Place& p, int crash, bool dryRun) {
    return EditNumber(p, qd::kKeyCrash, crash, dryRun);
}

int EditMode(const Place& p, int mode, bool dryRun) {
    int status = kExitOk;
    if (!Prepare(p, dryRun, &status)) return status;
    const char* ini = p.profile.c_str();
    const std::string value = std::to_string(mode);
    if ((mode & 4) != 0)
        Note(
            "the notify bit (4) has no effect from the profile: a program turns notification "
            "mode on with QDDebugSetAssertMode(4)");
    if ((static_cast<unsigned>(mode) & ~7u) != 0)
        Note("bits other than 1, 2 and 4 mean nothing to the library");
    // A dry run over a profile without options compares with the template it would write.
    const int now = dryRun && !SectionPresent(p) ? kTemplateMode : qd::ReadModeOption(ini);
    if (now == mode) {
        Done(p, std::string(qd::kKeyMode) + " already " + value + "; unchanged");
        return kExitOk;
    }
    if (dryRun) {
        WouldWrite(p, qd::kKeyMode, value, "");
        return kExitOk;
    }
    if (!qd::SaveModeOption(ini, mode)) return Fail(WriteFailure(p));
    if (qd::ReadModeOption(ini) != mode)
        return Fail("wrote " + std::string(qd::kKeyMode) + "=" + value + " into " + p.profile +
                    ", but it does not read back");
    Done(p, std::string(qd::kKeyMode) + "=" + value);
    return kExitOk;
}

std::string EntryAround(const std::string& list, std::size_t at) {
    std::size_t begin = list.rfind(';', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    const std::size_t end = list.find(';', at);
    return list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

int RemoveWholeEntries(qd::LineList* list, const qd::LineKey& key) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::string text = list->text;
    const std::string k = key.text;
    int removed = 0;
    std::size_t from = 0;
    for (std::size_t at = text.find(k, from); at != std::string::npos; at = text.find(k, from)) {
        std::size_t left = at, right = at + k.size();
        while (left > 0 && blank(text[left - 1])) --left;
        while (right < text.size() && blank(text[right])) ++right;
        const bool startsEntry = left == 0 || text[left - 1] == ';';
        const bool endsEntry = right == text.size() || text[right] == ';';
        if (!startsEntry || !endsEntry) {
            from = at + 1;
            continue;
        }
        if (left > 0) {
            text.erase(left - 1, right - (left - 1));  // with the separator before it
        } else {
            text.erase(0, right < text.size() ? right + 1 : right);  // with the one after it
        }
        ++removed;
        from = left > 0 ? left - 1 : 0;
    }
    qd::ListAssign(list, text.c_str());
    return removed;
}

namespace {

// What an edit of a list comes to.
struct ListOutcome {
    enum { kWrite, kUnchanged, kRefused } what = kWrite;
    std::string text;  // kUnchanged: what to say; kRefused: why
};

// The list as the edit leaves it, in *list, and whether it is to be written. Nothing is said
// or written here, so that the edit can be judged before anything is written.
ListOutcome EditedList(const Place& p, const char* listKey, const qd::LineKey& key, bool add,
                       qd::LineList* list) {
    ListOutcome out;
    const std::string before = list->text;
    if (add) {
        const char* at = std::strstr(list->text, key.text);
        if (at != nullptr) {
            out.what = ListOutcome::kUnchanged;
            out.text = std::string(key.text) + " already matches " + listKey + " (in the entry " +
                       EntryAround(before, static_cast<std::size_t>(at - list->text)) +
                       "); unchanged";
        } else if (!qd::ListAddKey(list, key)) {
            out.what = ListOutcome::kRefused;
            out.text = "cannot add " + std::string(key.text) + " to " + listKey + " in " +
                       p.profile + ": the list would exceed 999 characters";
        }
    } else {
        const int removed = RemoveWholeEntries(list, key);
        const char* still = std::strstr(list->text, key.text);
        if (still != nullptr) {
            const std::string entry =
                EntryAround(list->text, static_cast<std::size_t>(still - list->text));
            out.what = ListOutcome::kRefused;
            out.text = std::string(key.text) + (removed > 0 ? " is still" : " is") +
                       " matched by the entry " + entry + " of " + listKey + " in " + p.profile +
                       " (a key matches inside a longer entry); nothing written: remove that "
                       "entry instead";
        } else if (removed == 0) {
            out.what = ListOutcome::kUnchanged;
            out.text = std::string(key.text) + " is not in " + listKey + "; unchanged";
        }
    }
    // What is written is what a program will read.
    const std::string problem =
        out.what == ListOutcome::kWrite ? ReadBackProblem(listKey, list->text) : std::string();
    if (!problem.empty()) {
        out.what = ListOutcome::kRefused;
        out.text = "cannot write " + std::string(listKey) + "=" + list->text + " into " +
                   p.profile + ": " + problem + "; nothing written";
    }
    return out;
}

}  // namespace

int EditLineList(const Place& p, const char* listKey, const qd::LineKey& key, bool add,
                 bool dryRun) {
    std::string error = WhyNotWritable(p);
    if (!error.empty()) return Fail(error);
    // Judged first as the profile is now (a missing section reads as the template's empty
    // lists), so that an edit that would be refused writes no template either.
    qd::LineList list;
    if (!ReadWholeList(p, listKey, &list, &error)) return Fail(error);
    const ListOutcome judged = EditedList(p, listKey, key, add, &list);
    if (judged.what == ListOutcome::kRefused) return Fail(judged.text);
    if (!EnsureOptions(p, dryRun, &error)) return Fail(error);
    // The read, the edit and the write are one edit under the profile lock, as the library's
    // own read-modify-writes are: no other process's edit of the profile can fall in between.
    // A dry run writes nothing and takes no edit lock (which may create a missing profile).
    std::unique_ptr<qd::ProfileEditLock> lock;
    if (!dryRun) {
        lock.reset(new qd::ProfileEditLock(p.profile.c_str()));
        if (!lock->held()) return Fail("cannot lock " + p.profile + " for an edit");
    }
    if (!ReadWholeList(p, listKey, &list, &error)) return Fail(error);
    const qd::LineList before = list;
    const ListOutcome outcome = EditedList(p, listKey, key, add, &list);
    if (outcome.what == ListOutcome::kRefused) return Fail(outcome.text);
    if (outcome.what == ListOutcome::kUnchanged) {
        Done(p, outcome.text);
        return kExitOk;
    }
    const std::string why = std::string(" (") + (add ? "adding " : "removing ") + key.text + ")";
    WarnOfOtherMatches(p, listKey, key, before, list, add);
    if (dryRun) {
        WouldWrite(p, listKey, list.text, why);
        return kExitOk;
    }
    if (!qd::SaveListOption(p.profile.c_str(), listKey, list.text)) return Fail(WriteFailure(p));
    qd::LineList back;
    qd::ReadListOption(p.profile.c_str(), listKey, &back);
    if (std::strcmp(back.text, list.text) != 0)
        return Fail("wrote " + std::string(listKey) + " into " + p.profile +
                    ", but it reads back as " + back.text);
    Done(p, std::string(listKey) + "=" + list.text + " (" + (add ? "added " : "removed ") +
                key.text + ")");
    return kExitOk;
}

bool MessageLocation(const Place& p, long long counter, std::string* path, int* line,
                     std::string* error) {
    std::set<std::string> locations;
    bool found = false;
    long long foundLine = 0;
    std::string foundPath;
    long long firstCounter = 0, lastCounter = 0;
    std::size_t messages = 0;
    LogTotals totals;
    const bool read = ReadLog(
        p.log,
        [&](const LogEntry& e) {
            // A notice is the library's own line, not a message that a line list could drop.
            if (!IsMessage(e)) return;
            if (messages++ == 0) firstCounter = e.counter;
            lastCounter = e.counter;
            if (e.counter != counter) return;
            if (locations.size() < 100)
                locations.insert(e.path + ", line " + std::to_string(e.line));
            found = true;
            foundPath = e.path;
            foundLine = e.line;
        },
        &totals, error);
    if (!read) return false;
    if (!found) {
        *error = "no message " + std::to_string(counter) + " in " + p.log;
        if (messages != 0)
            *error += " (its messages run from " + std::to_string(firstCounter) + " to " +
                      std::to_string(lastCounter) + ")";
        return false;
    }
    if (locations.size() > 1) {
        *error = "message " + std::to_string(counter) + " of " + p.log +
                 " comes from more than one location (programs sharing the log count on their "
                 "own): " +
                 Joined(locations);
        return false;
    }
    if (foundLine < 0 || foundLine > 0x7FFFFFFF) {
        *error = "message " + std::to_string(counter) + " of " + p.log +
                 " has no line of its own (line " + std::to_string(foundLine) +
                 "): a line list cannot name it";
        return false;
    }
    *path = foundPath;
    *line = static_cast<int>(foundLine);
    return true;
}

}  // namespace qddiag
