// Reading a profile as the library does (through settings.h and the platform's profile
// functions), checking its lines, and following the steps of an initialisation.
#include "profile_check.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "filters/line_list.h"
#include "formats/profile_syntax.h"
#include "input_file.h"
#include "output/reports.h"
#include "platform/platform.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

namespace qddiag {

namespace {

constexpr std::size_t kRawValueSize = 65536;
constexpr std::size_t kMaxListLength = qd::kLineListSize - 1;
constexpr std::size_t kPathLimit = 260;  // bytes with the terminator
constexpr std::size_t kMaxLintedProfile = 1024 * 1024;
const char kAbsent[] = "\x01";

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A key's value as the profile code reads it, uncut; false when the key is absent.
bool RawValue(const std::string& profile, const char* key, std::string* value) {
    std::vector<char> buf(kRawValueSize);
    qd::platform::ProfileGetString(qd::kOptionsSection, key, kAbsent, buf.data(), buf.size(),
                                   profile.c_str());
    *value = buf.data();
    if (*value == kAbsent) {
        value->clear();
        return false;
    }
    return true;
}

bool IsKnownKey(const std::string& upper) {
    if (upper == qd::kKeyEnable || upper == qd::kKeyMode || upper == qd::kKeyUnattended ||
        upper == qd::kKeyStack || upper == qd::kKeyLogKeep || upper == qd::kKeyLogAppend ||
        upper == qd::kKeyCrash)
        return true;
    for (const char* key : qd::kListKeys)
        if (upper == key) return true;
    return false;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The lines of the options section that the library passes over or reads in a way a person
// may not expect: not KEY=VALUE, unknown keys, keys given twice, a second section. Each line is
// sorted by the profile syntax the library reads it with (formats/profile_syntax.h), so that a
// byte order mark, a '[' line without ']' or a NUL reads here as it does there.
void LintLines(const std::string& text, std::vector<std::string>* lint) {
    std::string_view rest = text;
    int number = 0, sections = 0;
    bool inside = false;
    std::map<std::string, int> seen;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        const qd::ProfileLine sorted = qd::ClassifyProfileLine(line, ++number == 1);
        const std::string at = "line " + std::to_string(number) + ": ";
        const std::string name(sorted.name);
        switch (sorted.kind) {
            case qd::ProfileLineKind::kBlank:
            case qd::ProfileLineKind::kComment: continue;
            case qd::ProfileLineKind::kSection:
                inside = qd::SameProfileName(sorted.name, qd::kOptionsSection);
                if (inside && ++sections == 2)
                    lint->push_back(
                        at + "a second [DIAGNOSTIC_OPTIONS] section: only the first is read");
                continue;
            case qd::ProfileLineKind::kKey:
            case qd::ProfileLineKind::kOther: break;
        }
        if (!inside || sections > 1) continue;
        const std::string key = Upper(name);
        if (sorted.kind == qd::ProfileLineKind::kOther) {
            lint->push_back(at + Quoted(name) + " is not KEY=VALUE: the library passes over it");
        } else if (!IsKnownKey(key)) {
            std::string note = at;
            note += "unknown key ";
            note += name;
            note += ": the library does not read it";
            lint->push_back(note);
        } else if (seen.count(key) != 0) {
            lint->push_back(at + key + " again: only the first, on line " +
                            std::to_string(seen[key]) + ", is read");
        }
        // The library's lookup stops at the first line of a key's name, with a value or not.
        if (IsKnownKey(key) && seen.count(key) == 0) seen[key] = number;
    }
}

// The whole file, opened once as input_file.h opens files; false when it cannot be read or holds
// more than limit bytes.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string* text) {
    InputFile file;
    std::string error;
    if (!file.Open(path, &error)) return false;
    char chunk[65536];
    for (;;) {
        const long long n = file.ReadAt(text->size(), chunk, sizeof chunk, &error);
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(chunk, static_cast<std::size_t>(n));
        if (text->size() > limit) return false;
    }
}

// A number value that does not read as it looks ("yes" reads as 0).
void LintNumber(const char* key, const std::string& text, int value,
                std::vector<std::string>* lint) {
    if (text.empty()) return;
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool plain = i < text.size();
    for (; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) plain = false;
    if (!plain)
        lint->push_back(std::string(key) + "=" + text + " reads as " + std::to_string(value));
}

// A count of kept logs that the library reads as another count.
void LintLogKeep(const Options& o, std::vector<std::string>* lint) {
    LintNumber(qd::kKeyLogKeep, o.logKeepText, static_cast<int>(o.logKeep), lint);
    // A value that does not read as a number is LintNumber's; this is about the count.
    const long long asked = std::strtoll(o.logKeepText.c_str(), nullptr, 10);
    if (asked > static_cast<long long>(qd::kMaxKeptLogs) || asked < 0)
        lint->push_back(std::string(qd::kKeyLogKeep) + "=" + o.logKeepText + " keeps " +
                        std::to_string(o.logKeep) + " logs: 0 to " +
                        std::to_string(qd::kMaxKeptLogs) + " are kept");
}

void ReadLists(const std::string& profile, Options* o) {
    for (int i = 0; i < kListCount; ++i) {
        RawValue(profile, qd::kListKeys[i], &o->lists[i]);
        if (o->lists[i].size() > kMaxListLength)
            o->lint.push_back(std::string(qd::kListKeys[i]) + " holds " +
                              std::to_string(o->lists[i].size()) +
                              " characters: the library reads only the first 999");
    }
}

}  // namespace

std::string StackWords(int stack) {
    if (stack <= 0) return "no call stacks";
    return stack == 1 ? "assertions and critical errors carry their call stack"
                      : "assertions, critical errors and traces carry their call stack";
}

std::string CrashWords(int crash) {
    if (crash == 1) return "a crash is recorded in the log as a CRASH line with its frames";
    if (crash == 2)
        return "a crash is recorded in the log, and on Win32 a minidump of it is written beside "
               "it";
    return crash == 0 ? "crashes are not recorded" : "crashes are not recorded (not 0, 1 or 2)";
}

Options ReadOptions(const std::string& profilePath, const PathFacts& facts) {
    Options o;
    const char* ini = profilePath.c_str();
    char section[999];
    o.sectionPresent =
        qd::platform::ProfileGetSection(qd::kOptionsSection, section, sizeof section, ini) != 0;
    o.enabled = qd::ReadEnableOption(ini);
    o.enableSet = RawValue(profilePath, qd::kKeyEnable, &o.enableText);
    o.mode = qd::ReadModeOption(ini);
    o.modeSet = RawValue(profilePath, qd::kKeyMode, &o.modeText);
    o.unattended = qd::ReadUnattendedOption(ini);
    RawValue(profilePath, qd::kKeyUnattended, &o.unattendedText);
    LintNumber(qd::kKeyEnable, o.enableText, o.enabled ? 1 : 0, &o.lint);
    LintNumber(qd::kKeyMode, o.modeText, o.mode, &o.lint);
    LintNumber(qd::kKeyUnattended, o.unattendedText, o.unattended ? 1 : 0, &o.lint);
    o.stack = qd::ReadStackOption(ini);
    RawValue(profilePath, qd::kKeyStack, &o.stackText);
    LintNumber(qd::kKeyStack, o.stackText, o.stack, &o.lint);
    o.logKeep = qd::ReadLogKeepOption(ini);
    RawValue(profilePath, qd::kKeyLogKeep, &o.logKeepText);
    LintLogKeep(o, &o.lint);
    o.logAppend = qd::ReadLogAppendOption(ini);
    RawValue(profilePath, qd::kKeyLogAppend, &o.logAppendText);
    LintNumber(qd::kKeyLogAppend, o.logAppendText, o.logAppend ? 1 : 0, &o.lint);
    o.crash = qd::ReadCrashOption(ini);
    RawValue(profilePath, qd::kKeyCrash, &o.crashText);
    LintNumber(qd::kKeyCrash, o.crashText, o.crash, &o.lint);
    ReadLists(profilePath, &o);
    std::string text;
    if (facts.kind == FileKind::kRegular && facts.size <= kMaxLintedProfile &&
        ReadSmallFile(profilePath, kMaxLintedProfile, &text))
        LintLines(text, &o.lint);
    return o;
}

std::string ModeWords(int mode) {
    static const char* const kWords[] = {"log", "dialog", "notify"};
    std::string words;
    for (int bit = 0; bit < 3; ++bit) {
        if ((mode & (1 << bit)) == 0) continue;
        if (!words.empty()) words += "+";
        words += kWords[bit];
    }
    const unsigned other = static_cast<unsigned>(mode) & ~7u;
    if (other != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", other);
        words += (words.empty() ? "" : "+") + std::string(hex);
    }
    return words.empty() ? "none" : words;
}

std::string RouteOfAssertions(int mode) {
    switch (mode & 3) {
        case 1: return "logged";
        case 2: return "shown in the dialog";
        case 3: return "logged, then shown in the dialog";
        default: return "not reported";
    }
}

const char* RouteOfCriticalErrors() { return "shown in the dialog"; }
const char* RouteOfTraces() { return "logged"; }

bool ParseMode(const std::string& text, int* mode) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    if (std::isdigit(static_cast<unsigned char>(t[0]))) {
        const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
        char* end = nullptr;
        errno = 0;
        const unsigned long number = std::strtoul(t.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
        if (*end != '\0' || errno != 0 || number > 0x7FFFFFFFul) return false;
        *mode = static_cast<int>(number);
        return true;
    }
    int value = 0;
    std::size_t start = 0;
    int words = 0;
    for (;;) {
        const std::size_t sep = t.find_first_of("+,|", start);
        const std::string word = Upper(Trim(t.substr(start, sep - start)));
        ++words;
        if (word == "LOG")
            value |= 1;
        else if (word == "DIALOG")
            value |= 2;
        else if (word == "NOTIFY")
            value |= 4;
        else if (word != "NONE" || sep != std::string::npos || words > 1)
            return false;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    *mode = value;
    return true;
}

std::vector<std::string> NotActedOn(const Options& o) {
    std::vector<std::string> notes;
    for (int i = 0; i < kListCount; ++i) {
        const std::string key = qd::kListKeys[i];
        if (key == "INCLUDE_LINE" || key == "EXCLUDE_LINE" || o.lists[i].empty()) continue;
        notes.push_back(key + "=" + o.lists[i] + ": read, but no decision uses it");
    }
    if ((o.mode & 4) != 0)
        notes.push_back("DIAGNOSTIC_MODE=" + o.modeText +
                        ": its notify bit (4) has no effect from the profile; a program turns "
                        "notification mode on with QDDebugSetAssertMode(4)");
    const unsigned other = static_cast<unsigned>(o.mode) & ~7u;
    if (other != 0)
        notes.push_back("DIAGNOSTIC_MODE=" + o.modeText + ": bits other than 1 and 2 are ignored");
    if (o.crash != 0 && o.crash != 1 && o.crash != 2)
        notes.push_back("DIAGNOSTIC_CRASH=" + o.crashText +
                        ": only 1 and 2 record crashes; any other value installs nothing");
    return notes;
}

namespace {

std::string Because(const std::string& reason) {
    return reason.empty() ? std::string() : " (" + reason + ")";
}

// The file's path, and the link it is reached through where the library follows one.
std::string Named(const std::string& path, const PathFacts& f) {
    if (!f.link || f.kind == FileKind::kLink) return path;
    return path + " (a symbolic link" + (f.linkTarget.empty() ? "" : " to " + f.linkTarget) +
           ", which the library follows)";
}

// What stands in a file's place when it is not a regular file, or "".
std::string NotRegular(const std::string& path, const PathFacts& f) {
    switch (f.kind) {
        case FileKind::kLink:
            return path + " is " + f.reason + (f.linkTarget.empty() ? "" : ", to " + f.linkTarget);
        case FileKind::kDirectory: return Named(path, f) + " is a directory";
        case FileKind::kNullDevice: return Named(path, f) + " is the null device";
        case FileKind::kOther:
            return Named(path, f) + " is not a regular file (a pipe, socket or device)";
        case FileKind::kUnreadable: return path + " cannot be examined" + Because(f.reason);
        default: return std::string();
    }
}

void Fail(Diagnosis* d, const std::string& why, const qd::FailureReport& report, bool shown) {
    d->succeeds = false;
    d->failure = why;
    d->report = report.text;
    d->reportLine = report.line;
    d->shown = shown;
}

// The template is written when the section has no entries. Its failure comes before the
// enable flag is read, so even an enabled engine reports it to nobody.
bool ProfileStep(const Facts& f, const Options& o, Diagnosis* d) {
    const std::string& path = f.place.profile;
    const std::string odd = NotRegular(path, f.profile);
    if (!odd.empty()) {
        Fail(d, odd + ": the library cannot read it, and writing the template fails",
             qd::kNoProfileReport, false);
        return false;
    }
    if (!f.profile.refused.empty()) {
        Fail(d,
             Named(path, f.profile) + " is " + f.profile.refused +
                 ": the library neither reads it nor writes the template over it",
             qd::kNoProfileReport, false);
        return false;
    }
    if (f.profile.kind == FileKind::kRegular && !f.profile.readable) {
        Fail(d,
             Named(path, f.profile) + " is not readable" + Because(f.profile.readReason) +
                 ": the library cannot read it, and writing the template fails",
             qd::kNoProfileReport, false);
        return false;
    }
    if (o.sectionPresent) {
        if (f.profile.kind == FileKind::kRegular && !f.profile.writable)
            d->warnings.push_back(Named(path, f.profile) + " is not writable" +
                                  Because(f.profile.reason) +
                                  ": what the program sets itself (QDDebugSetEnable, "
                                  "QDDebugSetAssertMode, QDDebugSetLineEnable, the dialog's "
                                  "redirect) is not saved");
        return true;
    }
    if (f.profile.kind == FileKind::kMissing && !f.profile.folderWritable) {
        Fail(d,
             Named(path, f.profile) +
                 " is missing and cannot be created: the folder is not writable" +
                 Because(f.profile.folderReason),
             qd::kNoProfileReport, false);
        return false;
    }
    if (f.profile.kind == FileKind::kRegular && !f.profile.writable) {
        Fail(d,
             Named(path, f.profile) + " has no [DIAGNOSTIC_OPTIONS] entries and is not writable" +
                 Because(f.profile.reason) + ", so the template cannot be written",
             qd::kNoProfileReport, false);
        return false;
    }
    return true;
}

// The first initialisation of a process always starts (truncates) the log. Its failure is
// reported once the enable flag and the unattended key are read. The null device starts as a
// log does, and keeps none of its lines.
void LogStep(const Facts& f, const Options& o, bool enabled, Diagnosis* d) {
    const std::string& path = f.place.log;
    if (f.log.kind == FileKind::kNullDevice) return;
    std::string why = NotRegular(path, f.log);
    if (!why.empty()) {
        if (f.log.kind == FileKind::kOther)
            why += ": the library never opens it as the log, so the start fails";
    } else if (f.log.kind == FileKind::kMissing && !f.log.folderWritable) {
        why = Named(path, f.log) + " cannot be created: the folder is not writable" +
              Because(f.log.folderReason);
    } else if (!f.log.refused.empty()) {
        why = Named(path, f.log) + " is " + f.log.refused + ": the library never opens it";
    } else if (f.log.kind == FileKind::kRegular && !f.log.writable) {
        why = Named(path, f.log) + " is not writable" + Because(f.log.reason);
    }
    if (why.empty()) return;
    Fail(d, why, qd::kLogStartReport, enabled && !o.unattended);
    d->told = enabled && o.unattended;
}

// Where kept logs were asked for but every start would empty the log all the same. A link the
// library does not follow fails the start itself (LogStep).
void KeepStep(const Facts& f, const Options& o, Diagnosis* d) {
    if (o.logAppend && o.logKeep == 0)
        d->warnings.push_back(std::string(qd::kKeyLogAppend) + "=1 without " + qd::kKeyLogKeep +
                              ": a start that finds the log past 4 MiB empties it, and what it "
                              "held is lost; qddiag keep N keeps N such logs instead");
    if (o.logKeep == 0) return;
    const std::string keep = std::string(qd::kKeyLogKeep) + "=" + o.logKeepText;
    if (f.log.kind == FileKind::kNullDevice)
        d->warnings.push_back(keep +
                              ", but the log is the null device: its lines are discarded, "
                              "and nothing is kept");
    else if (f.log.link && f.log.kind != FileKind::kLink)
        d->warnings.push_back(keep + ", but the log is a symbolic link: every start empties the " +
                              "file it leads to, and nothing is kept");
    else if (!f.folderWritable)
        d->warnings.push_back(keep + ", but the folder is not writable" + Because(f.folderReason) +
                              ": no log can be kept there, and every start empties the log");
}

}  // namespace

Diagnosis Diagnose(const Facts& f, const Options& o) {
    Diagnosis d;
    const Place& p = f.place;
    if (p.folder.size() + std::strlen(qd::kLogFileName) + 1 > kPathLimit ||
        p.program.size() + 1 > kPathLimit) {
        Fail(&d, "the paths do not fit in 260 bytes: " + p.folder + qd::kLogFileName,
             qd::kNoPathReport, false);
        return d;
    }
    if (!ProfileStep(f, o, &d)) return d;
    // A profile without options reads as the engine off, as the template leaves it; the
    // environment's override, where status applied one, is the value.
    const bool enabled = o.enabled;
    if (enabled && !o.unattended)
        d.warnings.push_back(
            "the engine is on without DIAGNOSTIC_UNATTENDED=1: every program start shows \"!!!!! "
            "DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!\" and waits for OK, and a critical "
            "error waits in its box (where nobody can see a box it goes to standard error and is "
            "answered at once); for a run nobody watches: qddiag unattended on");
    LogStep(f, o, enabled, &d);
    KeepStep(f, o, &d);
    if (d.succeeds && !f.profile.folderWritable && f.profile.kind == FileKind::kRegular)
        d.warnings.push_back((f.profile.link
                                  ? "the folder that " + Named(p.profile, f.profile) + " lies in"
                                  : "the folder " + p.folder) +
                             " is not writable" + Because(f.profile.folderReason) +
                             ": a rewrite of the profile that replaces it through a temporary "
                             "file beside it fails");
    return d;
}

}  // namespace qddiag
