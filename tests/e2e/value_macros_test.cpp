// The comparison and message forms from C11, C99 and C++ clients, through the shipped library,
// each case a fresh process with the engine enabled in log mode: every case of each client's
// table of operand types fails once and its log line is checked whole; operands are evaluated
// once while the engine is enabled and never while it is disabled; and the forms decide as the
// language's own operators do over a matrix of operand types and values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "box_driver.h"
#include "child.h"
#include "e2e_support.h"
#include "files.h"
#include "value_clients.h"

namespace {

const struct Client {
    const char* language;
    int (*cases)(QdValueCase*);
    const char* (*file)();
    int (*evaluations)(int*, int*);
    int (*semantics)(char*, int, int*);
} kClients[] = {
    {"C11", QdValueCasesC11, QdValueFileC11, QdValueEvaluationsC11, QdValueSemanticsC11},
    {"C99", QdValueCasesC99, QdValueFileC99, QdValueEvaluationsC99, QdValueSemanticsC99},
    {"C++", QdValueCasesCxx, QdValueFileCxx, QdValueEvaluationsCxx, QdValueSemanticsCxx},
};

// The engine on in log mode, switched on after the first initialisation (an enabled profile
// would show its notice box at the start).
void StartLogging() {
    e2e::WriteProfile(qdtest::ExeDir(), 0, MODE_LOG);
    ASSERT_TRUE(QDDebugInit(false));
    QDDebugSetEnable(true);
    ASSERT_TRUE(g_bQDDebugEnable);
}

std::string Entry(int counter, const char* file, int line, const std::string& text) {
    char head[32];
    std::snprintf(head, sizeof head, "ASSERT %4d, ", counter);
    return head + std::string(file) + ", line " + std::to_string(line) + ". MESSAGE: " + text;
}

void RunInChild() {
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    const e2e::Outcome o = e2e::RunAnswering(launch);
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_TRUE(o.boxes.empty()) << o.transcript;
    EXPECT_EQ(o.extraBoxes, 0);
}

TEST(ValueMacros, EachCaseLogsItsExpressionAndBothValues) {
    if (qdtest::InChild()) {
        StartLogging();
        static QdValueCase cases[kQdValueCasesMax];
        std::vector<std::string> expected;
        for (const Client& client : kClients) {
            const int n = client.cases(cases);
            ASSERT_LE(n, kQdValueCasesMax);
            for (int i = 0; i < n; ++i)
                expected.push_back(Entry(static_cast<int>(expected.size()) + 1, client.file(),
                                         cases[i].line, cases[i].text));
        }
        QDDebugSetEnable(false);
        std::string problem;
        const std::vector<std::string> logged =
            e2e::LogEntries(qdtest::ReadFile(QDDebugGetLogFileName()), &problem);
        EXPECT_EQ(problem, "");
        ASSERT_EQ(logged.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(logged[i], expected[i]);
        return;
    }
    RunInChild();
}

TEST(ValueMacros, OperandsAreEvaluatedOnceWhenEnabledAndNeverWhenDisabled) {
    if (qdtest::InChild()) {
        StartLogging();
        for (const Client& client : kClients) {
            SCOPED_TRACE(client.language);
            int expected = 0, failing = 0;
            const int before = QDDebugGetMessagesCount();
            EXPECT_EQ(client.evaluations(&expected, &failing), expected);
            EXPECT_EQ(QDDebugGetMessagesCount() - before, failing);
        }
        QDDebugSetEnable(false);
        for (const Client& client : kClients) {
            SCOPED_TRACE(client.language);
            int expected = 0, failing = 0;
            const int before = QDDebugGetMessagesCount();
            EXPECT_EQ(client.evaluations(&expected, &failing), 0);
            EXPECT_EQ(QDDebugGetMessagesCount(), before);
        }
        return;
    }
    RunInChild();
}

TEST(ValueMacros, FormsDecideAsTheLanguagesOperators) {
    if (qdtest::InChild()) {
        StartLogging();
        for (const Client& client : kClients) {
            SCOPED_TRACE(client.language);
            char why[256];
            int compared = 0;
            EXPECT_EQ(client.semantics(why, sizeof why, &compared), 0) << why;
            EXPECT_EQ(compared, 15 * 15 * 36 * 2);
        }
        QDDebugSetEnable(false);
        return;
    }
    RunInChild();
}

}  // namespace
