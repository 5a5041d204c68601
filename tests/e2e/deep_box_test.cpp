// The box's bounded shape through every box a person or a run sees, for the hardest of texts:
// an assertion of 2,000 characters failing at the bottom of a twelve-deep template recursion
// (deep_client.cpp), whose frames' names run to hundreds of characters. Every box shows the
// expression broken into six lines of at most 80 characters, the last with the mark, eight
// frames of one line each and the count of the frames left out, which the log has. Where the
// box is a window (zenity under Xvfb, the real message box under wine) it lies inside the
// 1024x768 screen with its buttons, which the test clicks with the mouse where zenity draws
// them: Ignore, Retry (then the notice's OK), Abort (then No, which ends the program).
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "box_driver.h"
#include "child.h"
#include "clients.h"
#include "e2e_support.h"
#include "files.h"

#ifndef _WIN32
#include "desktop.h"
#endif

namespace {

using e2e::Button;

constexpr std::size_t kLineMax = 80;
constexpr int kShownFrames = 8;

// An expression of 2,000 characters, of words as a long condition has them.
std::string LongExpression() {
    std::string text;
    for (int i = 0; text.size() < 2000; ++i)
        text += "registry.at(\"document\").size() > limits[" + std::to_string(i) + "] && ";
    return text.substr(0, 2000);
}

// The child: log and box with the stack, the deep assertion three times, each answered in turn
// (a box that ends the program ends it at the third).
void RunChildSide(bool unattended) {
    qdtest::WriteFile(qdtest::ExeDir() + e2e::kIni,
                      std::string("[DIAGNOSTIC_OPTIONS]\nDIAGNOSTIC_ENABLE=1\nDIAGNOSTIC_MODE=3\n"
                                  "DIAGNOSTIC_STACK=1\n") +
                          (unattended ? "DIAGNOSTIC_UNATTENDED=1\n" : ""));
    const std::string expression = LongExpression();
    for (int i = 0; i < 3; ++i) QdDeepClient(expression.c_str());
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The deep box's text in its bounded shape; the count of the frames left out in *more.
void ExpectBoundedShape(const std::string& text, int* more) {
    SCOPED_TRACE(text);
    const std::string press = "\n\n(Press Retry to debug the application)\n\nCall stack:\n";
    const std::size_t at = text.find("\n\nExpression: ");
    const std::size_t end = text.find(press);
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::vector<std::string> expression = LinesOf(text.substr(at + 2, end - at - 2));
    ASSERT_EQ(expression.size(), 6u);
    const std::string whole = LongExpression();
    EXPECT_EQ(expression[0], "Expression: " + whole.substr(0, expression[0].size() - 12));
    for (const std::string& line : expression) EXPECT_LE(line.size(), kLineMax) << line;
    EXPECT_EQ(expression.back().substr(expression.back().size() - 3), "...");

    const std::vector<std::string> frames = LinesOf(text.substr(end + press.size()));
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kShownFrames + 1));
    for (int i = 0; i < kShownFrames; ++i) {
        const std::string& frame = frames[static_cast<std::size_t>(i)];
        EXPECT_LE(frame.size(), kLineMax) << frame;
        EXPECT_EQ(frame.rfind("#" + std::to_string(i) + " ", 0), 0u) << frame;
#ifdef _WIN32
        // DbgHelp reads no DWARF of a mingw program: module and offset.
        EXPECT_TRUE(std::regex_match(frame, std::regex("#[0-9] qd_e2e_tests\\.exe\\+0x[0-9a-f]+")))
            << frame;
#else
        // The name folded as a debugger folds it, the file and line kept.
        int reportLine = 0, walkLine = 0;
        QdDeepClientLines(&reportLine, &walkLine);
        EXPECT_EQ(frame.substr(frame.find(' ') + 1),
                  "(anonymous namespace)::Nest<...>::Walk(...) at deep_client.cpp:" +
                      std::to_string(i == 0 ? reportLine : walkLine));
#endif
    }
    std::smatch count;
    ASSERT_TRUE(std::regex_match(frames.back(), count,
                                 std::regex("\\.\\.\\. ([0-9]+) more frames in the log")))
        << frames.back();
    *more = std::stoi(count[1]);
    // Twelve calls of the recursion and the client's own: five more at least.
    EXPECT_GE(*more, 5);
}

// The frame lines after each assertion of the log.
std::vector<int> LoggedFrames(const std::string& log) {
    std::vector<int> counts;
    for (const std::string& line : LinesOf(log)) {
        if (line.find(" ASSERT ") != std::string::npos) counts.push_back(0);
        if (line.rfind("    #", 0) == 0 && !counts.empty()) ++counts.back();
    }
    return counts;
}

struct Row {
    const char* name;
    std::string desktop;  // POSIX: the dialog program; "" for the terminal
    bool click;           // its buttons clicked with the mouse
    bool unattended;      // no box at all: each told on standard error
    bool window;          // the box is a window, which must lie on the screen
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

void CheckRow(const Row& row) {
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    launch.desktop = row.desktop;
    launch.click = row.click;
    launch.terminal = !row.unattended;
    if (!row.unattended) {
        launch.answers = {Button::kOk, Button::kIgnore, Button::kRetry,
                          Button::kOk, Button::kAbort,  Button::kNo};
    }
    const e2e::Outcome o = e2e::RunAnswering(launch);
    SCOPED_TRACE(o.transcript);
    EXPECT_EQ(o.extraBoxes, 0);

    std::vector<std::string> deep;
    if (row.unattended) {
        EXPECT_EQ(o.status, 0);
        // Each told box: the title, the text and why nobody was asked.
        const std::string title = std::string(e2e::kBoxTitle) + "\n";
        const std::string why = "\n(unattended: DIAGNOSTIC_UNATTENDED=1; answered Ignore)\n";
        for (std::size_t at = 0;
             (at = o.transcript.find(title + "*** Assertion", at)) != std::string::npos;) {
            const std::size_t end = o.transcript.find(why, at);
            ASSERT_NE(end, std::string::npos);
            deep.push_back(o.transcript.substr(at + title.size(), end - at - title.size()));
            at = end;
        }
    } else {
        EXPECT_EQ(o.status, 3);  // Abort, then No
        ASSERT_EQ(o.boxes.size(), launch.answers.size());
        EXPECT_EQ(o.boxes[0].text, e2e::kReleaseNotice);
        EXPECT_EQ(o.boxes[3].text, e2e::kNoDebugger);
        EXPECT_EQ(o.boxes[5].text, e2e::kRedirectAll);
        for (const std::size_t i : {std::size_t{1}, std::size_t{2}, std::size_t{4}})
            deep.push_back(o.boxes[i].text);
        for (const e2e::Box& box : o.boxes) {
            if (!row.window) continue;
#ifdef _WIN32
            ASSERT_FALSE(box.buttonRects.empty()) << box.text;
            for (const e2e::Rect& button : box.buttonRects)
                EXPECT_TRUE(e2e::Inside(button, box.window)) << box.text;
#endif
            EXPECT_TRUE(e2e::Inside(box.window, box.screen))
                << box.window.left << "," << box.window.top << " " << box.window.right << ","
                << box.window.bottom << " on " << box.screen.right << "x" << box.screen.bottom
                << ": " << box.text;
        }
    }
    ASSERT_EQ(deep.size(), 3u);
    const std::string log = qdtest::ReadFile(dir + e2e::kLog);
    const std::vector<int> logged = LoggedFrames(log);
    ASSERT_EQ(logged.size(), 3u) << log;
#ifndef _WIN32
    // The log has each frame's name as far as a frame holds one: longer than that, folded,
    // never cut inside an argument list, which would leave out the function's own name.
    EXPECT_NE(log.find(" (anonymous namespace)::Nest<...>::Walk(std::map<...> const&, "
                       "std::__cxx11::basic_string<...> const&, char const*) "),
              std::string::npos)
        << log;
#endif
    for (std::size_t i = 0; i < deep.size(); ++i) {
        int more = 0;
        ExpectBoundedShape(deep[i], &more);
        EXPECT_EQ(logged[i], kShownFrames + more);
    }
}

class DeepBox : public ::testing::TestWithParam<Row> {};

TEST_P(DeepBox, KeepsItsBoundedShape) {
    const Row& row = GetParam();
    if (qdtest::InChild()) {
        RunChildSide(row.unattended);
        return;
    }
#ifndef _WIN32
    if (!row.desktop.empty()) {
        const std::string missing = e2e::DesktopMissing(row.desktop);
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
#endif
    CheckRow(row);
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

const Row kRows[] = {
#ifdef _WIN32
    {"MessageBox", "", false, false, true},
#else
    {"Terminal", "", false, false, false},
    {"ZenityClicked", "zenity", true, false, true},
    {"Kdialog", "kdialog", false, false, true},
#endif
    {"ToldOnStandardError", "", false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Boxes, DeepBox, ::testing::ValuesIn(kRows), RowName);

}  // namespace
