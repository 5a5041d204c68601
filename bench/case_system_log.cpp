// Case 8: what the system log costs a logged line. With DIAGNOSTIC_SYSLOG=0 against the profile
// without the key (nothing is sent: the same cost); with DIAGNOSTIC_SYSLOG=1, the line and one
// datagram of its record on the journal's socket, against key 0 (the difference is the
// datagram's cost); and sd_journal_send of libsystemd sending the same fields, alone, on the
// same socket. The socket is the bench's own, drained by a thread as the journal would drain it
// (journal_drain.h); every line of the log and every record that came is checked.
#include <benchmark/benchmark.h>

#ifdef QD_BENCH_HAVE_LIBSYSTEMD
#include <systemd/sd-journal.h>
#endif

#include <string>

#include "QDDebugApi.h"
#include "journal_drain.h"
#include "library_setup.h"
#include "log_check.h"

namespace {

const char kPath[] = "/src/app/views/view.cpp";
constexpr int kLine = 42;
const char kText[] = "selection.size() <= document.size()";

// The records that came, as the lines' check has them: each one a line, those not whole broken.
void ReportRecords(benchmark::State& state, long expected) {
    const qdbench::DrainCount got = qdbench::WaitForDrain(expected);
    qdbench::LineCheck check;
    check.lines = got.records;
    check.broken = got.broken;
    check.missing = expected - got.records;
    if (!check.Whole())
        check.firstProblem = std::to_string(got.records) + " records of " +
                             std::to_string(expected) + ", " + std::to_string(got.broken) +
                             " broken (a full queue drops them)";
    qdbench::ReportLines(state, check);
}

void Logged(benchmark::State& state, const std::vector<std::string>& extra, bool records) {
    std::string why;
    if (!qdbench::StartJournalDrain(&why) ||
        !qdbench::StartLibrary(qdbench::LogModeProfile(extra), true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    qdbench::ResetDrain(kText, QDDebugGetMessagesCount() + 1);
    for (auto _ : state) QDDebugLine(kPath, kLine, kText, KIND_ASSERT);
    const long lines = static_cast<long>(state.iterations());
    const qdbench::LineCheck log = qdbench::CheckRepeatedMessage(
        qdbench::InDirectory("QDDIAGNOSTIC.TXT"), 3, kPath, kLine, kText, lines);
    if (!log.Whole() || !records) return qdbench::ReportLines(state, log);
    ReportRecords(state, lines);
}

void NoKey(benchmark::State& state) { Logged(state, {}, false); }
void KeyOff(benchmark::State& state) { Logged(state, {"DIAGNOSTIC_SYSLOG=0"}, false); }
void KeyOn(benchmark::State& state) { Logged(state, {"DIAGNOSTIC_SYSLOG=1"}, true); }

#ifdef QD_BENCH_HAVE_LIBSYSTEMD
// The same fields as the library's record; the counter counts as the log's does.
void SdJournalSend(benchmark::State& state) {
    std::string why;
    if (!qdbench::StartJournalDrain(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string log = qdbench::InDirectory("QDDIAGNOSTIC.TXT");
    // Counted on from run to run, as the library's counter is, so that a late record of an
    // earlier run is told apart.
    static int counter = 0;
    const int first = counter + 1;
    qdbench::ResetDrain(kText, first);
    for (auto _ : state)
        sd_journal_send("MESSAGE=%s", kText, "PRIORITY=3", "CODE_FILE=%s", kPath, "CODE_LINE=%d",
                        kLine, "SYSLOG_IDENTIFIER=qd_bench", "QD_KIND=ASSERT", "QD_COUNTER=%d",
                        ++counter, "QD_LOG=%s", log.c_str(), nullptr);
    ReportRecords(state, counter - first + 1);
}
BENCHMARK(SdJournalSend)->Name("8_system_log/sd_journal_send");
#endif

}  // namespace

BENCHMARK(NoKey)->Name("8_system_log/nokey");
BENCHMARK(KeyOff)->Name("8_system_log/key0");
BENCHMARK(KeyOn)->Name("8_system_log/key1");
