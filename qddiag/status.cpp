// qddiag status: where the profile and the log are, what the profile says (whether boxes are
// shown among it) and how to change each key, which keys this environment overrides for a
// program started from it, whether such a program would initialise (and, if not, why and whether
// anyone would be told), the keys the library reads but does not act on, and the log's size and
// times. Text or --json.
#include <cstdio>
#include <string>

#include "command_support.h"
#include "json.h"
#include "log_file.h"
#include "output.h"
#include "output/reports.h"
#include "profile/overrides.h"
#include "profile/profile_template.h"
#include "profile/settings.h"
#include "profile_check.h"

namespace qddiag {

namespace {

// A key that this process's environment overrides, or tries to with a value that is no number.
struct EnvironmentOverride {
    std::string key;
    qd::Override value;
};

struct Status {
    Facts facts;
    Options options;  // the profile's
    std::vector<EnvironmentOverride> overrides;
    Options effective;  // what a program started from this environment runs with
    Diagnosis diagnosis;
    std::vector<std::string> notActedOn;
    bool logRead = false;
    std::size_t kept = 0;  // kept logs beside the log
    LogTotals log;
    int enableShown = 0;  // what the program runs with: the profile's, or the template's
    int modeShown = 0;
};

// The variables of this environment that name an overridable key, with a value or a bad one.
std::vector<EnvironmentOverride> ReadEnvironment() {
    std::vector<EnvironmentOverride> found;
    for (std::size_t i = 0; i < qd::kOverridableKeyCount; ++i) {
        EnvironmentOverride e;
        e.key = qd::kOverridableKeys[i];
        if (qd::ReadOverride(e.key.c_str(), &e.value) && e.value.kind != qd::Override::kNone)
            found.push_back(e);
    }
    return found;
}

// The options as a program started from here takes them: the profile's (the template's where
// it has none yet), each key the environment overrides with a number replaced as the library
// reads it.
Options WithOverrides(Options o, const std::vector<EnvironmentOverride>& overrides) {
    if (!o.sectionPresent) {
        o.enabled = kTemplateEnable != 0;
        o.mode = kTemplateMode;
    }
    for (const EnvironmentOverride& e : overrides) {
        if (e.value.kind != qd::Override::kValue) continue;
        const int v = e.value.value;
        const std::string text = e.value.text;
        if (e.key == qd::kKeyEnable) o.enabled = v != 0;
        if (e.key == qd::kKeyMode) o.mode = v;
        if (e.key == qd::kKeyUnattended) o.unattended = v != 0;
        if (e.key == qd::kKeyStack) o.stack = v;
        if (e.key == qd::kKeyLogKeep) {
            o.logKeep = qd::KeptLogCount(v);
            o.logKeepText = text;
        }
        if (e.key == qd::kKeyLogAppend) o.logAppend = v != 0;
        if (e.key == qd::kKeyCrash) o.crash = v;
    }
    return o;
}

Status Gather(const Place& place) {
    Status s;
    s.facts.place = place;
    s.facts.folderWritable = FolderWritable(place.folder, &s.facts.folderReason);
    s.facts.profile = Examine(place.profile);
    s.facts.log = Examine(place.log);
    s.options = ReadOptions(place.profile, s.facts.profile);
    s.overrides = ReadEnvironment();
    s.effective = WithOverrides(s.options, s.overrides);
    s.diagnosis = Diagnose(s.facts, s.effective);
    s.notActedOn = NotActedOn(s.options);
    s.kept = KeptLogs(place).size();
    std::string ignored;
    if (s.facts.log.kind == FileKind::kRegular)
        s.logRead = ReadLog(place.log, nullptr, &s.log, &ignored);
    s.enableShown = s.effective.enabled ? 1 : 0;
    s.modeShown = s.effective.mode;
    return s;
}

// The override of key in this environment, or null.
const EnvironmentOverride* OverrideOf(const Status& s, const char* key) {
    for (const EnvironmentOverride& e : s.overrides)
        if (e.key == key) return &e;
    return nullptr;
}

// What a row adds about its key: where its value comes from when the environment overrides
// the profile, and how to change it.
std::string Source(const Status& s, const char* key, const std::string& howToChange) {
    const EnvironmentOverride* e = OverrideOf(s, key);
    if (e == nullptr || e->value.kind != qd::Override::kValue)
        return howToChange.empty() ? std::string() : "; " + howToChange;
    const std::string profile =
        s.options.sectionPresent
            ? std::to_string(qd::ReadScalarOption(s.facts.place.profile.c_str(), key))
            : std::string("none yet");
    return std::string("; from ") + e->value.variable + "=" + e->value.text +
           " in this environment, for a program started from it (the profile's " + key + ": " +
           profile + "); " + howToChange + " changes the profile only";
}

// What is at a file's name, in words; whenMissing and whenNull say what that means for the
// file when nothing is there and when it is the null device.
std::string FileLine(const PathFacts& f, const char* whenMissing, const char* whenNull) {
    std::string text;
    if (f.kind == FileKind::kLink) {
        text = f.reason;
        if (!f.linkTarget.empty()) text += ", to " + f.linkTarget;
        return text;
    }
    if (f.link)
        text = "a symbolic link" + (f.linkTarget.empty() ? std::string() : " to " + f.linkTarget) +
               ", which the library follows: ";
    if (f.kind == FileKind::kMissing) return text + "missing: " + whenMissing;
    text += KindName(f.kind);
    if (f.kind == FileKind::kNullDevice) text += std::string(", ") + whenNull;
    if (f.kind == FileKind::kUnreadable) text += " (" + f.reason + ")";
    if (f.kind == FileKind::kRegular) {
        if (!f.readable) text += ", not readable (" + f.readReason + ")";
        text += f.writable ? ", writable" : ", not writable (" + f.reason + ")";
        text += ", " + std::to_string(f.size) + " bytes";
        if (!f.owner.empty()) text += ", owned by " + f.owner;
        if (!f.refused.empty()) text += "; the library does not use it: " + f.refused;
    }
    return text;
}

void Row(const char* label, const std::string& value) {
    std::string line = label;
    line.resize(std::max<std::size_t>(line.size(), 14), ' ');
    PrintLine(line + Shown(value));
}

std::string ListText(const std::string& list, const char* whenEmpty) {
    return list.empty() ? std::string("(empty: ") + whenEmpty + ")" : list;
}

std::string ReportText(const Diagnosis& d) {
    std::string text =
        "reported as \"" + d.report + "\" (line " + std::to_string(d.reportLine) + "): ";
    if (d.shown) return text + "a critical error box";
    if (d.told)
        return text + "on standard error, in no box and not in the log (DIAGNOSTIC_UNATTENDED=1)";
    if (d.reportLine == qd::kLogStartReport.line)
        return text + "to nobody, since the engine is off";
    return text + "to nobody, since this happens before the library reads DIAGNOSTIC_ENABLE";
}

std::string UnattendedText(const Options& o) {
    if (o.unattended)
        return "on: no box is shown; what one would show goes to standard error and the log, "
               "answered Ignore (No, OK)";
    return "off: boxes wait for a person (qddiag unattended on for a run nobody watches)";
}

std::string KeptText(const Status& s) {
    const Options& o = s.effective;
    std::string what = o.logKeep == 0 ? "every start empties the log" : "every start keeps the log";
    if (o.logAppend)
        what = o.logKeep == 0 ? "a start that finds the log past 4 MiB empties it"
                              : "a start that finds the log past 4 MiB keeps it";
    return std::to_string(s.kept) + " (" + qd::kKeyLogKeep + "=" + std::to_string(o.logKeep) +
           ": " + what + Source(s, qd::kKeyLogKeep, "qddiag keep N") + ")";
}

std::string AppendText(const Status& s) {
    const std::string how = Source(
        s, qd::kKeyLogAppend, s.effective.logAppend ? "qddiag append off" : "qddiag append on");
    if (s.effective.logAppend)
        return "on: every start writes its header after what the log holds" + how;
    return "off: every start empties or keeps the log" + how;
}

// The environment's values that are no number: a program started from here ignores them.
void PrintBadOverrides(const Status& s) {
    for (const EnvironmentOverride& e : s.overrides)
        if (e.value.kind == qd::Override::kBad)
            Row("Environment", std::string(e.value.variable) + "=" +
                                   (e.value.length < sizeof e.value.text
                                        ? std::string(e.value.text)
                                        : "(" + std::to_string(e.value.length) + " characters)") +
                                   " is not a number: a program started from here ignores it, "
                                   "says so on standard error and reads " +
                                   e.key + " from the profile");
}

std::string TimesText(const LogTotals& log) {
    if (log.messages == 0) return "none";
    return std::to_string(log.messages) + ", the first at " + log.first + ", the last at " +
           log.last;
}

void PrintText(const Status& s) {
    const Place& p = s.facts.place;
    Row("Folder",
        p.folder + (s.facts.folderWritable ? " (writable)"
                                           : " (not writable: " + s.facts.folderReason + ")"));
    if (!p.program.empty()) Row("Program", p.program);
    Row("Profile", p.profile + ": " +
                       FileLine(s.facts.profile, "a program's first start writes the template",
                                "which the library does not read as a profile"));
    Row("Log", p.log + ": " +
                   FileLine(s.facts.log, "a program's first start creates it",
                            "where every line the library logs is discarded"));
    Row("Kept logs", KeptText(s));
    Row("Append", AppendText(s));
    const std::string fromTemplate =
        s.options.sectionPresent ? "" : " (from the template a program's first start writes)";
    const bool envEnable = OverrideOf(s, qd::kKeyEnable) != nullptr;
    const bool envMode = OverrideOf(s, qd::kKeyMode) != nullptr;
    Row("Engine",
        std::string(s.enableShown ? "on" : "off") + (envEnable ? "" : fromTemplate) +
            Source(s, qd::kKeyEnable, s.enableShown ? "qddiag disable" : "qddiag enable"));
    Row("Unattended",
        UnattendedText(s.effective) +
            Source(s, qd::kKeyUnattended, s.effective.unattended ? "qddiag unattended off" : ""));
    Row("Mode", std::to_string(s.modeShown) + " (" + ModeWords(s.modeShown) + "): assertions " +
                    RouteOfAssertions(s.modeShown) + ", critical errors " +
                    RouteOfCriticalErrors() + ", traces " + RouteOfTraces() +
                    (envMode ? "" : fromTemplate) + Source(s, qd::kKeyMode, "qddiag mode MODE"));
    Row("Stack", std::to_string(s.effective.stack) + " (" + StackWords(s.effective.stack) + ")" +
                     Source(s, qd::kKeyStack, "qddiag stack 0|1|2"));
    Row("Crash", std::to_string(s.effective.crash) + " (" + CrashWords(s.effective.crash) + ")" +
                     Source(s, qd::kKeyCrash, "qddiag crash on|off|dump"));
    PrintBadOverrides(s);
    Row("INCLUDE_LINE", ListText(s.options.lists[1], "every location is reported"));
    Row("EXCLUDE_LINE", ListText(s.options.lists[5], "no location is dropped"));
    Row("", "the lists change by qddiag include, uninclude, exclude, unexclude FILE:LINE");
    if (s.diagnosis.succeeds) {
        Row("Start", "a program started here initialises");
    } else {
        Row("Start", "a program started here fails to initialise: " + s.diagnosis.failure);
        Row("", ReportText(s.diagnosis));
    }
    for (const std::string& n : s.notActedOn) Row("Not acted on", n);
    for (const std::string& w : s.options.lint) Row("Profile note", w);
    for (const std::string& w : s.diagnosis.warnings) Row("Warning", w);
    if (s.logRead) {
        Row("Log started", (s.log.started.empty() ? "(no header)" : s.log.started) +
                               (s.log.runs < 2 ? std::string()
                                               : ", the first of " + std::to_string(s.log.runs) +
                                                     " starts; the last at " + s.log.lastStarted));
        Row("Messages",
            TimesText(s.log) + (s.log.malformed == 0
                                    ? ""
                                    : "; " + std::to_string(s.log.malformed) + " malformed lines"));
    }
}

// Opens the object of a file; the caller adds its own fields and closes it.
void BeginFileJson(JsonWriter* j, const char* key, const std::string& path, const PathFacts& f) {
    j->BeginObject(key);
    j->String("path", path);
    j->String("kind", KindWord(f.kind));
    j->Bool("readable", f.readable);
    j->Bool("writable", f.writable);
    if (!f.reason.empty()) j->String("reason", f.reason);
    j->Bool("link", f.link);
    if (f.link) {
        j->Bool("followed", f.kind != FileKind::kLink);
        j->String("target", f.linkTarget);
    }
    if (f.kind == FileKind::kRegular) j->Number("size", static_cast<long long>(f.size));
    if (!f.owner.empty()) j->String("owner", f.owner);
    if (!f.refused.empty()) j->String("refused", f.refused);
}

void ModeJson(JsonWriter* j, const Status& s) {
    j->BeginObject("mode");
    j->Number("value", s.modeShown);
    j->String("words", ModeWords(s.modeShown));
    j->Number("effective", s.modeShown & 3);
    j->String("assertions", RouteOfAssertions(s.modeShown));
    j->String("criticalErrors", RouteOfCriticalErrors());
    j->String("traces", RouteOfTraces());
    j->EndObject();
}

void StartJson(JsonWriter* j, const Diagnosis& d) {
    j->BeginObject("initialisation");
    j->Bool("succeeds", d.succeeds);
    if (d.succeeds) {
        j->Null("failure");
    } else {
        j->String("failure", d.failure);
        j->String("report", d.report);
        j->Number("reportLine", d.reportLine);
        j->Bool("shown", d.shown);
        j->Bool("told", d.told);
    }
    j->EndObject();
}

void Strings(JsonWriter* j, const char* key, const std::vector<std::string>& items) {
    j->BeginArray(key);
    for (const std::string& item : items) j->String(nullptr, item);
    j->EndArray();
}

void LogJson(JsonWriter* j, const Status& s) {
    BeginFileJson(j, "log", s.facts.place.log, s.facts.log);
    j->Number("keep", s.effective.logKeep);
    j->Number("kept", static_cast<long long>(s.kept));
    if (s.logRead) {
        if (s.log.started.empty())
            j->Null("started");
        else
            j->String("started", s.log.started);
        j->Number("messages", static_cast<long long>(s.log.messages));
        j->Number("malformed", static_cast<long long>(s.log.malformed));
        if (s.log.messages != 0) {
            j->String("first", s.log.first);
            j->String("last", s.log.last);
        }
    }
    j->EndObject();
}

// The keys this environment overrides: each with its variable, its value as set, and whether it
// is a number a program takes (then "value" is that number).
void EnvironmentJson(JsonWriter* j, const Status& s) {
    j->BeginObject("environment");
    for (const EnvironmentOverride& e : s.overrides) {
        j->BeginObject(e.key.c_str());
        j->String("variable", e.value.variable);
        j->String("text", e.value.text);
        j->Bool("taken", e.value.kind == qd::Override::kValue);
        if (e.value.kind == qd::Override::kValue)
            j->Number("value", e.value.value);
        else
            j->Null("value");
        j->EndObject();
    }
    j->EndObject();
}

void PrintJson(const Status& s) {
    const Place& p = s.facts.place;
    JsonWriter j;
    j.BeginObject();
    j.BeginObject("folder");
    j.String("path", p.folder);
    j.Bool("writable", s.facts.folderWritable);
    if (!s.facts.folderWritable) j.String("reason", s.facts.folderReason);
    j.EndObject();
    if (p.program.empty())
        j.Null("program");
    else
        j.String("program", p.program);
    BeginFileJson(&j, "profile", p.profile, s.facts.profile);
    j.Bool("options", s.options.sectionPresent);
    j.EndObject();
    LogJson(&j, s);
    j.BeginObject("engine");
    j.Bool("enabled", s.enableShown != 0);
    j.Bool("fromTemplate", !s.options.sectionPresent);
    j.EndObject();
    j.Bool("unattended", s.effective.unattended);
    ModeJson(&j, s);
    j.Number("stack", s.effective.stack);
    j.Number("crash", s.effective.crash);
    j.Bool("append", s.effective.logAppend);
    EnvironmentJson(&j, s);
    j.BeginObject("lists");
    for (int i = 0; i < kListCount; ++i) j.String(qd::kListKeys[i], s.options.lists[i]);
    j.EndObject();
    StartJson(&j, s.diagnosis);
    Strings(&j, "notActedOn", s.notActedOn);
    Strings(&j, "profileNotes", s.options.lint);
    Strings(&j, "warnings", s.diagnosis.warnings);
    j.EndObject();
    Print(j.Text());
}

}  // namespace

int RunStatus(const Command& c, const Words& words) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {{"--json", false}}, 0, 1, &args, &status)) return status;
    Place place;
    if (!PlaceOf(args, 0, &place, &status)) return status;
    const Status s = Gather(place);
    if (args.Has("--json")) {
        PrintJson(s);
    } else {
        PrintText(s);
    }
    return kExitOk;
}

}  // namespace qddiag
