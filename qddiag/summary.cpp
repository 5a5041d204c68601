// qddiag summary: one log or several merged, counted by kind and by location, with first and
// last times, and their crashes by where they happened, as tables or --json.
#include <algorithm>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "command_support.h"
#include "crash_summary.h"
#include "formats/log_line.h"
#include "json.h"
#include "line_reader.h"
#include "log_inputs.h"
#include "log_summary.h"
#include "log_symbols.h"
#include "output.h"
#include "summary_table.h"

namespace qddiag {

namespace {

// The three kinds of message always, the crashes and the notices of unattended starts where
// there are any.
std::vector<int> KindsToCount(const SummaryBuilder& s) {
    std::vector<int> kinds = {KIND_CRITICAL, KIND_ASSERT, KIND_TRACE};
    if (s.CountOfKind(qd::kCrashKind) != 0) kinds.push_back(qd::kCrashKind);
    if (s.CountOfKind(qd::kNoticeKind) != 0) kinds.push_back(qd::kNoticeKind);
    return kinds;
}

// A log that every start appends to holds many runs.
std::string StartsText(const LogTotals& t) {
    if (t.runs < 2) return "";
    return ", " + std::to_string(t.runs) + " starts, the last at " + t.lastStarted;
}

std::string Times(std::size_t messages, const std::string& first, const std::string& last) {
    if (messages == 0) return "";
    return ", the first at " + first + ", the last at " + last;
}

void Row(const char* label, const std::string& value) {
    std::string line = label;
    line.resize(std::max<std::size_t>(line.size(), 10), ' ');
    PrintLine(line + value);
}

void SummaryText(const SummaryBuilder& s, const CrashSummaryBuilder& crashes, std::size_t top) {
    const bool merged = s.logs().size() > 1;
    for (const LogTotals& t : s.logs())
        Row("Log", Shown(t.path) + ", " + std::to_string(t.size) + " bytes, started " +
                       (t.started.empty() ? "(no header)" : t.started) + StartsText(t) +
                       (merged ? ", " + std::to_string(t.messages) + " messages" : ""));
    Row("Messages", std::to_string(s.messages()) +
                        (merged ? " in " + std::to_string(s.logs().size()) + " logs" : "") +
                        Times(s.messages(), s.first(), s.last()));
    if (s.malformed() != 0) Row("Malformed", std::to_string(s.malformed()) + " lines");
    if (s.cutLines() != 0)
        Row("Cut", std::to_string(s.cutLines()) + " lines longer than " +
                       std::to_string(kMaxLineLength) + " bytes: only their first " +
                       std::to_string(kMaxLineLength) + " bytes are read");
    PrintLine("");
    std::vector<std::vector<std::string>> kinds = {{"Kind", "Count"}};
    for (int kind : KindsToCount(s))
        kinds.push_back({KindLabel(kind), std::to_string(s.CountOfKind(kind))});
    PrintTable(kinds, {false, true});
    const std::vector<const CrashSummary*> places = crashes.Sorted();
    if (!places.empty()) {
        PrintLine("");
        PrintCrashTable(places, merged, top);
    }
    const std::vector<const LocationSummary*> messages = s.Sorted(false);
    if (!messages.empty()) {
        PrintLine("");
        PrintLocationTable(messages, merged, top);
    }
    // The library's own notices are no messages of the program: a table of their own.
    const std::vector<const LocationSummary*> notices = s.Sorted(true);
    if (!notices.empty()) {
        PrintLine("");
        PrintLocationTable(notices, merged, notices.size());
    }
}

void LogsJson(JsonWriter& j, const SummaryBuilder& s) {
    j.BeginArray("logs");
    for (const LogTotals& t : s.logs()) {
        j.BeginObject();
        j.String("log", t.path);
        j.Number("size", static_cast<long long>(t.size));
        j.StringOrNull("started", t.started);
        j.Number("starts", static_cast<long long>(t.runs));
        j.StringOrNull("lastStarted", t.lastStarted);
        j.Number("messages", static_cast<long long>(t.messages));
        j.Number("malformed", static_cast<long long>(t.malformed));
        j.StringOrNull("first", t.first);
        j.StringOrNull("last", t.last);
        j.EndObject();
    }
    j.EndArray();
}

void LocationJson(JsonWriter& j, const LocationSummary& l) {
    j.BeginObject();
    j.String("path", l.path);
    j.Number("line", l.line);
    j.StringOrNull("key", KeyOf(l));
    j.Number("count", static_cast<long long>(l.count));
    j.Number("logs", static_cast<long long>(l.logs));
    j.BeginArray("kinds");
    for (int kind : l.kinds) j.String(nullptr, KindLabel(kind));
    j.EndArray();
    j.String("first", l.firstTime);
    j.String("last", l.lastTime);
    j.String("firstKind", KindLabel(l.firstKind));
    if (l.firstHasText)
        j.String("firstText", l.firstText);
    else
        j.Null("firstText");
    if (l.firstTextCut) j.Bool("firstTextCut", true);
    j.String("firstLog", l.firstLog);
    j.Number("firstLineNumber", static_cast<long long>(l.firstLineNumber));
    FramesJson(j, "stack", l.firstFrames);  // of its first message
    j.EndObject();
}

void CrashJson(JsonWriter& j, const CrashSummary& c) {
    j.BeginObject();
    j.String("where", c.place.where);
    j.StringOrNull("module", c.place.module);
    j.Number("offset", static_cast<long long>(c.place.offset));
    j.StringOrNull("function", c.place.function);
    j.Number("count", static_cast<long long>(c.count));
    j.Number("logs", static_cast<long long>(c.logs));
    j.String("first", c.firstTime);
    j.String("last", c.lastTime);
    j.String("firstText", c.firstText);
    j.String("program", c.program);
    j.String("firstLog", c.firstLog);
    j.Number("firstLineNumber", static_cast<long long>(c.firstLineNumber));
    FramesJson(j, "stack", c.firstFrames);  // of its first crash
    j.EndObject();
}

void SummaryJson(const SummaryBuilder& s, const CrashSummaryBuilder& crashes, std::size_t top) {
    JsonWriter j;
    j.BeginObject();
    LogsJson(j, s);
    j.Number("messages", static_cast<long long>(s.messages()));
    j.Number("malformed", static_cast<long long>(s.malformed()));
    j.Number("cutLines", static_cast<long long>(s.cutLines()));
    j.StringOrNull("first", s.first());
    j.StringOrNull("last", s.last());
    j.BeginObject("kinds");
    for (int kind : KindsToCount(s))
        j.Number(KindLabel(kind), static_cast<long long>(s.CountOfKind(kind)));
    j.EndObject();
    const std::vector<const LocationSummary*> locations = s.Sorted(false);
    j.BeginArray("locations");
    for (std::size_t i = 0; i < locations.size() && i < top; ++i) LocationJson(j, *locations[i]);
    j.EndArray();
    j.Number("moreLocations",
             static_cast<long long>(locations.size() > top ? locations.size() - top : 0));
    // The crashes by where they happened.
    const std::vector<const CrashSummary*> places = crashes.Sorted();
    j.BeginArray("crashes");
    for (std::size_t i = 0; i < places.size() && i < top; ++i) CrashJson(j, *places[i]);
    j.EndArray();
    j.Number("morePlaces", static_cast<long long>(places.size() > top ? places.size() - top : 0));
    // The library's own notices, apart from the program's messages.
    j.BeginArray("notices");
    for (const LocationSummary* l : s.Sorted(true)) LocationJson(j, *l);
    j.EndArray();
    j.EndObject();
    Print(j.Text());
}

}  // namespace

int RunSummary(const Command& c, const Words& words) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words,
               {{"--top", true},
                {"--json", false},
                {"--all", false},
                {"--symbolize", false},
                {"--modules", true}},
               0, kManyOperands, &args, &status))
        return status;
    if (args.Has("--symbolize") != args.HasValue("--modules"))
        return UsageError(c.name, c.synopsis, "--symbolize and --modules DIR go together");
    long long top = 10;
    if (args.HasValue("--top") && !ParseNumber(args.Value("--top"), 1, 1000000, &top))
        return UsageError(c.name, c.synopsis, "not a count: " + args.Value("--top"));
    std::vector<std::string> logs;
    std::string error;
    if (!ResolveLogInputs(args.operands, args.Has("--all"), &logs, &error)) return Fail(error);
    const bool symbolize = args.Has("--symbolize");
    FrameSymbols symbols;
    bool noted = false;
    if (symbolize && !CollectSymbols(logs, args.Value("--modules"), &symbols, &noted, &error))
        return Fail(error);
    SummaryBuilder summary;
    CrashSummaryBuilder crashes(symbolize);
    LogEntry filled;
    for (const std::string& log : logs) {
        summary.BeginLog();
        crashes.BeginLog();
        LogTotals totals;
        const auto add = [&](const LogEntry& e) {
            const LogEntry* entry = &e;
            if (symbolize) {
                filled = e;
                for (LogFrame& f : filled.frames) symbols.Fill(&f);
                entry = &filled;
            }
            summary.Add(*entry, log);
            crashes.Add(*entry, log);
        };
        if (!ReadLog(log, add, &totals, &error)) return Fail(error);
        summary.EndLog(totals);
        crashes.EndLog();
    }
    if (args.Has("--json"))
        SummaryJson(summary, crashes, static_cast<std::size_t>(top));
    else
        SummaryText(summary, crashes, static_cast<std::size_t>(top));
    return symbolize ? SymbolizeOutcome(symbols, noted) : kExitOk;
}

}  // namespace qddiag
