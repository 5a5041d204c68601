// The assertion dialog: the composed text, and every answer of the box with its outcome.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatch.h"
#include "fixture.h"
#include "output/dialog.h"

using namespace qdtest;
namespace p = qd::platform;

namespace {

const char kRedirectThis[] =
    "Do you want to redirect this assertion to log file and continue execution of the program?";
const char kRedirectAll[] =
    "Do you want to redirect all assertion to log file and continue execution of the program?";

void InitEnabled(int mode) {
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=" + std::to_string(mode)});
    ASSERT_TRUE(QDDebugInit(false));
}

// The dialog for a message's record, as dispatch shows it.
qd::Answer Show(const char* path, int line, const char* text, int kind) {
    qd::MessageRecord record(path, line, text, kind);
    bool told = false;
    return qd::ShowAssertDialog(record.message(), false, &told);
}

}  // namespace

TEST(Dialog, ComposedTextTitleAndStyle) {
    QD_IN_CHILD();
    Script script;
    InitEnabled(2);
    script.boxes.clear();
    Show("c:\\src\\a.cpp", 17, "x > 0", KIND_ASSERT);
    Show("b.cpp", -3, nullptr, KIND_CRITICAL);
    ASSERT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.boxes[0].text, "*** Assertion Falied! ***\nProgram: " + ExePath() +
                                        "\nFile: c:\\src\\a.cpp\nLine: 17\n\nExpression: x > 0\n\n"
                                        "(Press Retry to debug the application)\n");
    EXPECT_EQ(script.boxes[0].title, "Quadrel Diagnostic Library");
    EXPECT_EQ(script.boxes[0].style, p::kMbAbortRetryIgnore | p::kMbIconError | p::kMbTaskModal);
    EXPECT_EQ(script.boxes[1].text.rfind("*** Critical Assertion Falied! ***\n", 0), 0u);
    EXPECT_NE(script.boxes[1].text.find("Line: -3\n\nExpression: \n\n"), std::string::npos);
}

// A client's text past the box's bound is shown broken into lines and cut with a mark, and the
// box's usual end still follows; a path too long for the box's buffer is cut to it.
TEST(Dialog, OverLongTextIsCutToTheBox) {
    QD_IN_CHILD();
    Script script;
    InitEnabled(2);
    script.boxes.clear();
    const std::string text(50000, 'e');
    Show("a.cpp", 1, text.c_str(), KIND_ASSERT);
    Show(text.c_str(), 1, "x", KIND_ASSERT);
    ASSERT_EQ(script.boxes.size(), 2u);
    const std::string& shown = script.boxes[0].text;
    const std::size_t at = shown.find("\n\nExpression: ");
    const std::size_t end = shown.find("\n\n(Press Retry to debug the application)\n");
    ASSERT_NE(at, std::string::npos) << shown;
    ASSERT_NE(end, std::string::npos) << shown;
    EXPECT_EQ(end + 41, shown.size()) << shown;
    const std::string expression = shown.substr(at + 2, end - at - 2);
    std::size_t lines = 0;
    for (std::size_t start = 0; start <= expression.size(); ++lines) {
        std::size_t nl = expression.find('\n', start);
        if (nl == std::string::npos) nl = expression.size();
        EXPECT_LE(nl - start, 80u);
        start = nl + 1;
    }
    EXPECT_EQ(lines, 6u) << expression;
    EXPECT_EQ(expression.substr(expression.size() - 4), "e...");
    EXPECT_EQ(script.boxes[1].text.size(), 9999u);
}

TEST(Dialog, NothingWhileDisabledOrWhileAnotherIsUp) {
    QD_IN_CHILD();
    Script script;
    InitEnabled(2);
    script.boxes.clear();
    // A report arriving on the same thread while the box is up is dropped.
    script.WhileShown([] { Show("b.cpp", 2, "nested", KIND_ASSERT); });
    Show("a.cpp", 1, "outer", KIND_ASSERT);
    EXPECT_EQ(script.boxes.size(), 1u);
    EXPECT_FALSE(St().dialogActive);
    g_bQDDebugEnable = false;
    Show("a.cpp", 1, "off", KIND_ASSERT);
    EXPECT_EQ(script.boxes.size(), 1u);
}

// Every answer: what the dialog returns, and what follows once dispatch has carried it out (the
// second box's text, a break, a pending break, a redirect or the end of the process).
TEST(Dialog, AnswerTable) {
    QD_IN_CHILD();
    struct Row {
        const char* name;
        int kind;
        bool jit;
        int depth;
        std::initializer_list<int> answers;
        const char* followUp;  // text of the second box, or null
        int breaks;
        bool pending;
        bool endsProcess;
        bool forcedToLog;
        int modeAfter;
        qd::DialogAnswer answer;
    };
    const Row rows[] = {
        {"ignore",
         KIND_ASSERT,
         true,
         0,
         {p::kIdIgnore},
         nullptr,
         0,
         false,
         false,
         false,
         2,
         qd::DialogAnswer::kContinue},
        {"retry without debugger",
         KIND_ASSERT,
         false,
         0,
         {p::kIdRetry},
         "No Just-in-Time Debugger detected",
         0,
         false,
         false,
         false,
         2,
         qd::DialogAnswer::kContinue},
        {"retry",
         KIND_ASSERT,
         true,
         0,
         {p::kIdRetry},
         nullptr,
         1,
         false,
         false,
         false,
         2,
         qd::DialogAnswer::kBreak},
        {"retry in a notification",
         KIND_CRITICAL,
         true,
         1,
         {p::kIdRetry},
         nullptr,
         0,
         true,
         false,
         false,
         2,
         qd::DialogAnswer::kBreak},
        {"abort critical, yes",
         KIND_CRITICAL,
         true,
         0,
         {p::kIdAbort, p::kIdYes},
         kRedirectThis,
         0,
         false,
         false,
         true,
         2,
         qd::DialogAnswer::kRedirectLocation},
        {"abort critical, no",
         KIND_CRITICAL,
         true,
         0,
         {p::kIdAbort, p::kIdNo},
         kRedirectThis,
         0,
         false,
         true,
         false,
         2,
         qd::DialogAnswer::kEndProcess},
        {"abort assert, yes",
         KIND_ASSERT,
         true,
         0,
         {p::kIdAbort, p::kIdYes},
         kRedirectAll,
         0,
         false,
         false,
         false,
         1,
         qd::DialogAnswer::kRedirectAll},
        {"abort other kind, no",
         9,
         true,
         0,
         {p::kIdAbort, p::kIdNo},
         kRedirectAll,
         0,
         false,
         true,
         false,
         2,
         qd::DialogAnswer::kEndProcess},
        {"box failed",
         KIND_ASSERT,
         true,
         0,
         {0},
         nullptr,
         0,
         false,
         true,
         false,
         2,
         qd::DialogAnswer::kEndProcess},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Script script;
        ResetState();
        InitEnabled(2);
        script.boxes.clear();
        St().jitDebuggerPresent = r.jit;
        St().notifyDepth = r.depth;
        script.Answer(r.answers);
        const qd::Answer answer = Show("a.cpp", 5, "cond", r.kind);
        EXPECT_EQ(answer.act, r.answer);
        EXPECT_STREQ(answer.path, "a.cpp");
        EXPECT_EQ(answer.line, 5);
        qd::ActOnAnswer(answer);
        St().notifyDepth = 0;

        ASSERT_EQ(script.boxes.size(), r.followUp ? 2u : 1u);
        if (r.followUp) {
            EXPECT_EQ(script.boxes[1].text, r.followUp);
            EXPECT_EQ(script.boxes[1].title, "Quadrel Diagnostic Library");
            unsigned expected =
                r.jit ? (p::kMbYesNo | p::kMbIconQuestion | p::kMbTaskModal) : p::kMbOk;
            EXPECT_EQ(script.boxes[1].style, expected);
        }
        EXPECT_EQ(script.breaks, r.breaks);
        EXPECT_EQ(St().breakPending, r.pending);
        EXPECT_EQ(script.endings,
                  r.endsProcess ? std::vector<unsigned>{3} : std::vector<unsigned>{});
        EXPECT_EQ(QDDebugIsLineForceToLog("a.cpp", 5), r.forcedToLog);
        EXPECT_EQ(QDDebugGetAssertMode(), r.modeAfter);
        EXPECT_EQ(p::ProfileGetInt("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_MODE", 0, IniPath().c_str()),
                  r.modeAfter);
    }
}
