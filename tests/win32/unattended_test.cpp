// A Win32 process nobody watches: the real detection of a visible window station, the box nobody
// is meant to answer, and the box on a window station that is not visible (made so through the
// interactive table, since the real answer under wine is always "visible"): no window appears, the
// box's title and text go to standard error and the debugger output, and the answer is the harmless
// one.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "box_presser.h"
#include "debug_string_recorder.h"
#include "platform/interactive.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {

using qdtest::DebugStringRecorder;

// Standard error goes to a file while it exists.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) : path_(path) {
        saved_ = GetStdHandle(STD_ERROR_HANDLE);
        file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        SetStdHandle(STD_ERROR_HANDLE, file_);
    }
    ~StderrToFile() { Restore(); }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    std::string Text() {
        Restore();
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    void Restore() {
        if (file_ == INVALID_HANDLE_VALUE) return;
        SetStdHandle(STD_ERROR_HANDLE, saved_);
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    std::string path_;
    HANDLE saved_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The window station as a service would have it, for as long as the object lives.
class NoVisibleDesktop {
public:
    NoVisibleDesktop() {
        pf::Interactive().desktopVisible = [] { return false; };
    }
    ~NoVisibleDesktop() { pf::RestoreInteractive(); }
    NoVisibleDesktop(const NoVisibleDesktop&) = delete;
    NoVisibleDesktop& operator=(const NoVisibleDesktop&) = delete;
};

}  // namespace

TEST(Win32Unattended, TheRealDetectionSeesWinesWindowStationAsVisible) {
    EXPECT_TRUE(pf::RealDesktopVisible());
    EXPECT_EQ(pf::Interactive().desktopVisible, &pf::RealDesktopVisible);
}

TEST(Win32Unattended, WithoutAVisibleDesktopNoBoxAppearsAndTheHarmlessAnswerIsTold) {
    struct Case {
        unsigned style;
        int answer;
        const char* word;
    };
    const Case cases[] = {
        {pf::kMbAbortRetryIgnore | pf::kMbIconError | pf::kMbTaskModal, IDIGNORE, "Ignore"},
        {pf::kMbYesNo | pf::kMbIconQuestion | pf::kMbTaskModal, IDNO, "No"},
        {pf::kMbOk | pf::kMbIconInformation, IDOK, "OK"},
        {pf::kMbOk, IDOK, "OK"},
    };
    qdtest::TempDir dir;
    const std::string title = "Quadrel Diagnostic Library";
    const std::string text = "*** Assertion Falied! ***\nProgram: x.exe\nLine: 7\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        NoVisibleDesktop service;
        qdtest::DebugStringRecorder debugger;
        StderrToFile err(dir.path() + "\\err.txt");
        // Any box that did appear would be found and pressed with Abort, and seen.
        qdtest::BoxPresser presser({{title, IDABORT}}, 1500);
        EXPECT_EQ(pf::MessageBox(nullptr, text.c_str(), title.c_str(), c.style), c.answer);
        EXPECT_EQ(pf::RealMessageBox(nullptr, text.c_str(), title.c_str(), c.style), c.answer);
        EXPECT_FALSE(presser.Finish());
        EXPECT_TRUE(presser.Seen().empty()) << "a box appeared";
        const std::string told =
            title + "\n" + text + "\n(no visible desktop; answered " + c.word + ")\n";
        EXPECT_EQ(err.Text(), told + told);
        ASSERT_EQ(debugger.texts().size(), 2u);
        EXPECT_EQ(debugger.texts()[0], told);
    }
    // The table back as it was: the real box again.
    EXPECT_EQ(pf::Interactive().desktopVisible, &pf::RealDesktopVisible);
    qdtest::BoxPresser presser({{title, IDRETRY}});
    EXPECT_EQ(pf::MessageBox(nullptr, "shown", title.c_str(), pf::kMbAbortRetryIgnore), IDRETRY);
    EXPECT_TRUE(presser.Finish());
}

// A box the caller knows nobody is meant to answer (an unattended run) asks nobody, whatever the
// desktop: no window, the told text with the caller's reason, the harmless answer.
TEST(Win32Unattended, ABoxNobodyIsMeantToAnswerIsToldEvenOnAVisibleDesktop) {
    qdtest::TempDir dir;
    const std::string title = "Quadrel Diagnostic Library";
    ASSERT_TRUE(pf::Interactive().desktopVisible());
    qdtest::DebugStringRecorder debugger;
    StderrToFile err(dir.path() + "\\err.txt");
    qdtest::BoxPresser presser({{title, IDABORT}}, 1500);
    EXPECT_EQ(pf::AnswerWithoutAsking("text", title.c_str(), pf::kMbAbortRetryIgnore, "nobody"),
              IDIGNORE);
    EXPECT_EQ(pf::RealAnswerWithoutAsking("two\nlines", title.c_str(), pf::kMbYesNo, "nobody"),
              IDNO);
    EXPECT_FALSE(presser.Finish());
    EXPECT_TRUE(presser.Seen().empty()) << "a box appeared";
    // A text of one line on one line, a longer one under its title.
    EXPECT_EQ(err.Text(), title + ": text (nobody; answered Ignore)\n" + title +
                              "\ntwo\nlines\n(nobody; answered No)\n");
    ASSERT_EQ(debugger.texts().size(), 2u);
    EXPECT_EQ(debugger.texts()[0], title + ": text (nobody; answered Ignore)\n");
    EXPECT_EQ(debugger.texts()[1], title + "\ntwo\nlines\n(nobody; answered No)\n");
}

TEST(Win32Unattended, NullTextsAreToldAsEmpty) {
    NoVisibleDesktop service;
    qdtest::TempDir dir;
    StderrToFile err(dir.path() + "\\err.txt");
    EXPECT_EQ(pf::RealMessageBox(nullptr, nullptr, nullptr, pf::kMbYesNo), IDNO);
    EXPECT_EQ(err.Text(), "\n\n(no visible desktop; answered No)\n");
}
