// Profile edits. Each checks first that the profile is a regular file it may write (so that a
// refusal names the reason), writes the template when the options section is missing, exactly
// as a program's first start would, then writes its one key and reads it back.
#include "edits.h"

#include <cstring>
#include <set>
#include <vector>

#include "cli.h"
#include "log_file.h"
#include "output/log_line.h"
#include "platform/platform.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

namespace qddiag {

namespace {

constexpr std::size_t kRawValueSize = 65536;

// Why the profile cannot be written, or "" when it can be.
std::string WhyNotWritable(const Place& p) {
    const FileFacts f = Examine(p.profile);
    switch (f.kind) {
        case FileKind::kLink:
            return p.profile + " is a symbolic link (to " + f.linkTarget +
                   "): qddiag edits only a regular file";
        case FileKind::kDirectory: return p.profile + " is a directory, not a profile";
        case FileKind::kOther: return p.profile + " is not a regular file";
        case FileKind::kUnreadable: return "cannot examine " + p.profile + ": " + f.reason;
        case FileKind::kRegular:
            return f.writable ? std::string() : p.profile + " is not writable: " + f.reason;
        case FileKind::kMissing: break;
    }
    std::string reason;
    if (!FolderWritable(p.folder, &reason))
        return p.profile + " cannot be created: the folder " + p.folder +
               " is not writable: " + reason;
    return std::string();
}

std::string WriteFailure(const Place& p) {
    const unsigned long error = qd::platform::LastError();
    return "could not write " + p.profile +
           (error != 0 ? ": " + SystemErrorText(error) : std::string());
}

// Writes the template when the options section has no entries, with the library's own step
// (under the profile lock, so that a program's write made meanwhile is kept), so that the
// profile keeps its comments and every key.
bool EnsureOptions(const Place& p, std::string* error) {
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
bool Prepare(const Place& p, int* status) {
    std::string error = WhyNotWritable(p);
    if (error.empty() && EnsureOptions(p, &error)) return true;
    *status = Fail(error);
    return false;
}

void Done(const Place& p, const std::string& what) {
    std::printf("%s: %s\n", p.profile.c_str(), what.c_str());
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

}  // namespace

namespace {

// A key that is on (1) or off (0): checked, written and read back as one edit under the profile
// lock, so that no other process's edit falls in between.
int EditSwitch(const Place& p, const char* key, bool (*read)(const char*),
               bool (*save)(const char*, bool), bool on) {
    int status = kExitOk;
    if (!Prepare(p, &status)) return status;
    const char* ini = p.profile.c_str();
    const qd::ProfileEditLock lock(ini);
    if (!lock.held()) return Fail("cannot lock " + p.profile + " for an edit");
    const std::string value = on ? "1" : "0";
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

int EditEnable(const Place& p, bool enable) {
    return EditSwitch(p, qd::kKeyEnable, &qd::ReadEnableOption, &qd::SaveEnableOption, enable);
}

int EditUnattended(const Place& p, bool unattended) {
    return EditSwitch(p, qd::kKeyUnattended, &qd::ReadUnattendedOption, &qd::SaveUnattendedOption,
                      unattended);
}

int EditMode(const Place& p, int mode) {
    int status = kExitOk;
    if (!Prepare(p, &status)) return status;
    const char* ini = p.profile.c_str();
    const std::string value = std::to_string(mode);
    if ((mode & 4) != 0)
        Note(
            "the notify bit (4) has no effect from the profile: a program turns notification "
            "mode on with QDDebugSetAssertMode(4)");
    if ((static_cast<unsigned>(mode) & ~7u) != 0)
        Note("bits other than 1, 2 and 4 mean nothing to the library");
    if (qd::ReadModeOption(ini) == mode) {
        Done(p, std::string(qd::kKeyMode) + " already " + value + "; unchanged");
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

int EditLineList(const Place& p, const char* listKey, const qd::LineKey& key, bool add) {
    int status = kExitOk;
    if (!Prepare(p, &status)) return status;
    // The read, the edit and the write are one edit under the profile lock, as the library's
    // own read-modify-writes are: no other process's edit of the profile can fall in between.
    const qd::ProfileEditLock lock(p.profile.c_str());
    if (!lock.held()) return Fail("cannot lock " + p.profile + " for an edit");
    qd::LineList list;
    std::string error;
    if (!ReadWholeList(p, listKey, &list, &error)) return Fail(error);
    const std::string before = list.text;
    if (add) {
        const char* at = std::strstr(list.text, key.text);
        if (at != nullptr) {
            Done(p, std::string(key.text) + " already matches " + listKey + " (in the entry " +
                        EntryAround(before, static_cast<std::size_t>(at - list.text)) +
                        "); unchanged");
            return kExitOk;
        }
        if (!qd::ListAddKey(&list, key))
            return Fail("cannot add " + std::string(key.text) + " to " + listKey + " in " +
                        p.profile + ": the list would exceed 999 characters");
    } else {
        const int removed = RemoveWholeEntries(&list, key);
        const char* still = std::strstr(list.text, key.text);
        if (still != nullptr) {
            const std::string entry =
                EntryAround(list.text, static_cast<std::size_t>(still - list.text));
            return Fail(std::string(key.text) + (removed > 0 ? " is still" : " is") +
                        " matched by the entry " + entry + " of " + listKey + " in " + p.profile +
                        " (a key matches inside a longer entry); nothing written: remove that "
                        "entry instead");
        }
        if (removed == 0) {
            Done(p, std::string(key.text) + " is not in " + listKey + "; unchanged");
            return kExitOk;
        }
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
    LogContents log;
    if (!ReadLogFile(p.log, &log, error)) return false;
    std::set<std::string> locations;
    const LogEntry* match = nullptr;
    for (const LogEntry& e : log.entries) {
        // A notice is the library's own line, not a message that a line list could drop.
        if (e.counter != counter || e.kind == qd::kNoticeKind) continue;
        locations.insert(e.path + ", line " + std::to_string(e.line));
        match = &e;
    }
    if (match == nullptr) {
        *error = "no message " + std::to_string(counter) + " in " + p.log;
        const std::vector<const LogEntry*> messages = MessagesOf(log);
        if (!messages.empty())
            *error += " (its messages run from " + std::to_string(messages.front()->counter) +
                      " to " + std::to_string(messages.back()->counter) + ")";
        return false;
    }
    if (locations.size() > 1) {
        *error = "message " + std::to_string(counter) + " of " + p.log +
                 " comes from more than one location (programs sharing the log count on their "
                 "own): " +
                 Joined(locations);
        return false;
    }
    if (match->line < 0 || match->line > 0x7FFFFFFF) {
        *error = "message " + std::to_string(counter) + " of " + p.log +
                 " has no line of its own (line " + std::to_string(match->line) +
                 "): a line list cannot name it";
        return false;
    }
    *path = match->path;
    *line = static_cast<int>(match->line);
    return true;
}

}  // namespace qddiag
