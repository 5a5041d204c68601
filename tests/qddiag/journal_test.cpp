// qddiag summary --journal and log --journal on the export of two machines' real journals: each
// machine a namespace of its own with its host name and a systemd-journald
// (tests/support/private_system_log.h), where the peer reports with DIAGNOSTIC_SYSLOG=1; the two
// exports of journalctl -o json --all, one after the other, are the fleet's journal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "fork_child.h"
#include "private_system_log.h"
#include "tool_runner.h"

namespace {

using qdtool::Contains;

// One machine: its journal, the peer's report in a folder of its own, and the journal's export
// into exportPath. The exit status says which step failed.
int Machine(const std::string& host, const std::string& folder, const std::string& exportPath) {
    std::string why;
    if (!qdtest::EnterPrivateSystemLog(host, &why)) return 10;
    qdtest::PrivateJournal journal;
    if (!journal.started()) return 11;
    if (!qdtest::CreateDir(folder)) return 12;
    const std::string peer = qdtool::PlacePeer(folder);
    qdtest::WriteFile(
        folder + qdtool::kIni,
        qdtest::ProfileText({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_SYSLOG=1"}));
    if (qdtool::RunProgram(peer, {"report"}).status != 0) return 13;
    if (journal.WaitForRecords("QD_KIND", 8).size() != 8) return 14;
    return qdtest::WriteFile(exportPath, journal.Export()) ? 0 : 15;
}

}  // namespace

TEST(QddiagJournal, TwoMachinesRecordsAreSummedUpByLocationAndHost) {
    const std::string missing = qdtest::PrivateSystemLogMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    const std::string dir = qdtest::FreshDir("journal");
    const struct {
        const char* host;
        const char* folder;
    } machines[] = {{"qd-host-a", "appA/"}, {"qd-host-b", "appB/"}};
    std::string fleet;
    for (const auto& m : machines) {
        const std::string exported = dir + m.host + ".json";
        const int status =
            qdtest::RunInChild([&] { return Machine(m.host, dir + m.folder, exported); });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m.host << ": " << status;
        fleet += qdtest::ReadFile(exported);
    }
    const std::string journal = dir + "fleet.json";
    ASSERT_TRUE(qdtest::WriteFile(journal, fleet));

    const qdtool::RunResult r = qdtool::RunTool({"summary", "--journal", journal});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& m : machines)
        EXPECT_PRED2(Contains, r.out,
                     std::string("Host      ") + m.host + ", 8 messages in 1 log, the first at ");
    EXPECT_PRED2(Contains, r.out, "Messages  16 from 2 hosts in 2 logs, the first at ");
    EXPECT_PRED2(Contains, r.out, "Count  Hosts  Logs  Kind  ");
    // src/peer.cpp line 10: three assertions on each host.
    EXPECT_PRED2(Contains, r.out, "    6      2     2  ASSERT          peer.cpp,10  ");
    EXPECT_PRED2(Contains, r.out,
                 "CRITICAL ERROR      2\nASSERT              8\nTRACE               6\n");

    // The same from standard input, and as JSON.
    const qdtool::RunResult piped = qdtool::RunProgram(
        "/bin/sh", {"-c", "\"$0\" summary --journal - < \"$1\"", qdtool::ToolPath(), journal});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(piped.out.find("\nHost")), r.out.substr(r.out.find("\nHost")));
    const qdtool::RunResult json = qdtool::RunTool({"summary", "--journal", journal, "--json"});
    EXPECT_PRED2(Contains, json.out, "\"host\": \"qd-host-b\",");
    EXPECT_PRED2(Contains, json.out, "\"hosts\": 2,");

    // log --journal: each message's lines after its host, or the host in its JSON.
    const qdtool::RunResult log = qdtool::RunTool({"log", "--journal", journal, "--kind", "trace"});
    ASSERT_EQ(log.status, 0) << log.err;
    EXPECT_PRED2(Contains, log.out, ", src/peer.cpp, line 21. MESSAGE: two\nqd-host-a: lines\n");
    EXPECT_PRED2(Contains, log.out, "qd-host-b: ");
    const qdtool::RunResult lines =
        qdtool::RunTool({"log", "--journal", journal, "--kind", "critical", "--json"});
    EXPECT_PRED2(
        Contains, lines.out,
        "{\"host\": \"qd-host-a\", \"log\": " + qdtool::JsonString(dir + "appA/" + qdtool::kLog));
    EXPECT_PRED2(Contains, lines.out, "\"kind\": \"CRITICAL ERROR\"");
}
