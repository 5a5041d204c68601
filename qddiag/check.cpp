// qddiag check: the gate of a CI job after its test suite. It reads the logs (of programs,
// folders, or log files, with --all their kept logs too) and exits 1 when they hold messages of
// the kinds asked for, assertions, critical errors and crashes unless told otherwise, printing
// the locations that failed most and the places of the crashes as the summary prints them; 0 when
// they hold none; 2 when a log cannot be read or the command is wrong, so that a suite whose logs
// are missing never passes.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "command_support.h"
#include "crash_summary.h"
#include "formats/log_line.h"
#include "log_file.h"
#include "log_inputs.h"
#include "log_summary.h"
#include "output.h"
#include "summary_table.h"

namespace qddiag {

namespace {

// A log that cannot be read fails the command, not the suite: exit status 2.
int Unreadable(const std::string& message) {
    Fail(message);
    return kExitUsage;
}

// The kinds asked for in words, "CRITICAL ERROR or ASSERT".
std::string KindNames(const std::set<int>& kinds) {
    std::string names;
    std::size_t i = 0;
    for (int kind : kinds) {
        if (i > 0) names += i + 1 == kinds.size() ? " or " : ", ";
        names += KindLabel(kind);
        ++i;
    }
    return names;
}

void Row(const char* label, const std::string& value) {
    std::string line = label;
    line.resize(std::max<std::size_t>(line.size(), 10), ' ');
    PrintLine(line + value);
}

// What was read, and what of it failed.
struct Verdict {
    SummaryBuilder failed;        // the messages of the kinds asked for, by location
    CrashSummaryBuilder crashes;  // and the crashes among them, by where they happened
    std::map<int, std::size_t> byKind;
    std::size_t failures = 0;  // of the kinds asked for
    std::size_t messages = 0;  // of any kind
    std::string first, last;   // the earliest and the latest time of a failure
    std::vector<std::string> logs;
    bool crashAsked = false;  // --kind named crash

    void Failure(const LogEntry& e, const std::string& log) {
        ++failures;
        ++byKind[e.kind];
        const std::string time = e.Time();
        if (first.empty() || TimeOrder(time) < TimeOrder(first)) first = time;
        if (last.empty() || TimeOrder(time) >= TimeOrder(last)) last = time;
        failed.Add(e, log);
        crashes.Add(e, log);
    }
};

void PrintVerdict(const Verdict& v, const std::set<int>& kinds, std::size_t top) {
    for (const LogTotals& t : v.failed.logs())
        Row("Log", Shown(t.path) + ", " + std::to_string(t.size) + " bytes, " +
                       std::to_string(t.runs) + (t.runs == 1 ? " start, " : " starts, ") +
                       std::to_string(t.messages) + (t.messages == 1 ? " message" : " messages"));
    const std::string in =
        " in " + std::to_string(v.logs.size()) + (v.logs.size() == 1 ? " log" : " logs");
    if (v.failures == 0) {
        std::set<int> named = kinds;
        if (!v.crashAsked) named.erase(qd::kCrashKind);  // checked by default, named when asked
        if (named.empty()) named = kinds;
        Row("Passed", "no " + KindNames(named) + in + " (" + std::to_string(v.messages) +
                          " messages of other kinds)");
        return;
    }
    std::string byKind;
    for (int kind : kinds) {
        const std::size_t count = v.byKind.count(kind) != 0 ? v.byKind.at(kind) : 0;
        // Crashes, checked by default, are named where there are some or when asked for.
        if (kind == qd::kCrashKind && count == 0 && !v.crashAsked) continue;
        byKind += (byKind.empty() ? "" : ", ") + std::string(KindLabel(kind)) + " " +
                  std::to_string(count);
    }
    Row("Failed", std::to_string(v.failures) + " messages (" + byKind + ")" + in +
                      ", the first at " + v.first + ", the last at " + v.last);
    const std::vector<const CrashSummary*> places = v.crashes.Sorted();
    if (!places.empty()) {
        PrintLine("");
        PrintCrashTable(places, v.logs.size() > 1, top);
    }
    const std::vector<const LocationSummary*> locations = v.failed.Sorted(false);
    if (!locations.empty()) {
        PrintLine("");
        PrintLocationTable(locations, v.logs.size() > 1, top);
    }
}

}  // namespace

int RunCheck(const Command& c, const Words& words) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {{"--kind", true}, {"--all", false}, {"--top", true}}, 0, kManyOperands,
               &args, &status))
        return status;
    std::set<int> kinds = {KIND_CRITICAL, KIND_ASSERT, qd::kCrashKind};
    if (args.HasValue("--kind")) {
        kinds.clear();
        if (!ParseKindNames(args.Value("--kind"), &kinds))
            return UsageError(
                c.name, c.synopsis,
                "not a kind: " + args.Value("--kind") + " (critical, assert, trace, crash)");
    }
    long long top = 10;
    if (args.HasValue("--top") && !ParseNumber(args.Value("--top"), 1, 1000000, &top))
        return UsageError(c.name, c.synopsis, "not a count: " + args.Value("--top"));
    Verdict v;
    v.crashAsked = args.HasValue("--kind") && kinds.count(qd::kCrashKind) != 0;
    std::string error;
    if (!ResolveLogInputs(args.operands, args.Has("--all"), &v.logs, &error))
        return Unreadable(error);
    for (const std::string& log : v.logs) {
        v.failed.BeginLog();
        v.crashes.BeginLog();
        LogTotals totals;
        const bool read = ReadLog(
            log,
            [&](const LogEntry& e) {
                if (kinds.count(e.kind) != 0) v.Failure(e, log);
            },
            &totals, &error);
        if (!read) return Unreadable(error);
        v.messages += totals.messages;
        v.failed.EndLog(totals);
        v.crashes.EndLog();
    }
    PrintVerdict(v, kinds, static_cast<std::size_t>(top));
    return v.failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace qddiag
