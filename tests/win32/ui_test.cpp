// The user interface of the Win32 backend: the real message box, answered by BoxPresser for
// every button of every button set the library uses, and the calling thread's windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "box_presser.h"
#include "platform/interactive.h"
#include "platform/platform.h"

namespace pf = qd::platform;

namespace {
// A visible top-level window of the calling thread, destroyed with the object.
class TestWindow {
public:
    TestWindow() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QdTestWindow";
        RegisterClassA(&wc);  // fails harmlessly when registered already
        hwnd_ = CreateWindowA("QdTestWindow", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
        if (hwnd_ != nullptr) {
            ShowWindow(hwnd_, SW_SHOW);
        }
    }
    ~TestWindow() {
        if (hwnd_ != nullptr) {
            DestroyWindow(hwnd_);
        }
    }
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};
}  // namespace

TEST(Win32Ui, MessageBoxReturnsThePressedButtonOfEachButtonSet) {
    struct Case {
        unsigned style;
        std::vector<int> buttons;
        int press;
    };
    const unsigned ari = pf::kMbAbortRetryIgnore | pf::kMbIconError | pf::kMbTaskModal;
    const unsigned yesNo = pf::kMbYesNo | pf::kMbIconQuestion | pf::kMbTaskModal;
    const unsigned ok = pf::kMbOk | pf::kMbIconInformation;
    const Case cases[] = {
        {ari, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
        {ari, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY},
        {ari, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
        {yesNo, {IDYES, IDNO}, IDYES},
        {yesNo, {IDYES, IDNO}, IDNO},
        {ok, {IDOK}, IDOK},
    };
    const std::string text = "*** Assertion Falied! ***\nProgram: x.exe\nLine: 7\n";
    for (const Case& c : cases) {
        const std::string title =
            "QD box " + std::to_string(c.style) + "/" + std::to_string(c.press);
        qdtest::BoxPresser presser({{title, c.press}});
        const int answer = pf::RealMessageBox(nullptr, text.c_str(), title.c_str(), c.style);
        ASSERT_TRUE(presser.Finish()) << title;
        EXPECT_EQ(answer, c.press) << title;
        const std::vector<qdtest::SeenBox> seen = presser.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, text);
        EXPECT_EQ(seen[0].buttons, c.buttons) << title;
    }
}

// Whatever its text, the box stays on the screen with its buttons: a word too long to wrap
// (the system would make the box wider than the screen), and more lines than the screen holds.
TEST(Win32Ui, TheBoxAndItsButtonsStayOnTheScreen) {
    std::string lines;
    for (int i = 0; i < 120; ++i) lines += "line " + std::to_string(i) + "\n";
    const std::string texts[] = {"Expression: " + std::string(2000, 'a'), lines,
                                 std::string(3000, 'w') + "\n" + lines};
    for (const std::string& text : texts) {
        qdtest::BoxPresser presser({{"QD fit", IDIGNORE}});
        const int answer =
            pf::RealMessageBox(nullptr, text.c_str(), "QD fit", pf::kMbAbortRetryIgnore);
        ASSERT_TRUE(presser.Finish());
        EXPECT_EQ(answer, IDIGNORE);
        const qdtest::SeenBox seen = presser.Seen()[0];
        EXPECT_TRUE(qdtest::Inside(seen.window, seen.workArea))
            << seen.window.left << "," << seen.window.top << " " << seen.window.right << ","
            << seen.window.bottom;
        ASSERT_EQ(seen.buttonRects.size(), 3u);
        for (const RECT& button : seen.buttonRects) {
            EXPECT_TRUE(qdtest::Inside(button, seen.window))
                << button.left << "," << button.top << " " << button.right << "," << button.bottom;
        }
    }
}

TEST(Win32Ui, BoxPresserAnswersAScriptedSequence) {
    qdtest::BoxPresser presser({{"QD first", IDRETRY}, {"QD second", IDOK}});
    const int first = pf::RealMessageBox(nullptr, "one", "QD first", pf::kMbAbortRetryIgnore);
    const int second = pf::RealMessageBox(nullptr, "two", "QD second", pf::kMbOk);
    ASSERT_TRUE(presser.Finish());
    EXPECT_EQ(first, IDRETRY);
    EXPECT_EQ(second, IDOK);
    EXPECT_EQ(presser.Seen()[1].text, "two");
}

TEST(Win32Ui, BoxPresserGivesUpWhenNoBoxComes) {
    qdtest::BoxPresser presser({{"QD never shown", IDOK}}, 200);
    EXPECT_FALSE(presser.Finish());
    EXPECT_TRUE(presser.Seen().empty());
}

TEST(Win32Ui, OwnedBoxDisablesTheOwnerOnlyWhileItIsUp) {
    TestWindow owner;
    ASSERT_NE(owner.hwnd(), nullptr);
    ASSERT_EQ(pf::ActiveWindow(), owner.hwnd());
    bool enabledDuringBox = true;
    std::thread watcher([&] {
        HWND box = nullptr;
        for (int i = 0; i < 3000 && box == nullptr; ++i) {
            box = FindWindowA("#32770", "QD owned");
            Sleep(10);
        }
        enabledDuringBox = IsWindowEnabled(owner.hwnd()) != FALSE;
    });
    qdtest::BoxPresser presser({{"QD owned", IDYES}});
    const int answer =
        pf::RealMessageBox(owner.hwnd(), "owned", "QD owned", pf::kMbYesNo | pf::kMbTaskModal);
    watcher.join();
    ASSERT_TRUE(presser.Finish());
    EXPECT_EQ(answer, IDYES);
    EXPECT_FALSE(enabledDuringBox);
    EXPECT_TRUE(pf::WindowIsEnabled(owner.hwnd()));
}

TEST(Win32Ui, ActiveWindowIsTheCallingThreadsAndCanBeDisabledAndEnabled) {
    TestWindow window;
    ASSERT_NE(window.hwnd(), nullptr);
    EXPECT_EQ(pf::ActiveWindow(), window.hwnd());
    pf::WindowHandle fromOtherThread = window.hwnd();
    std::thread([&] { fromOtherThread = pf::ActiveWindow(); }).join();
    EXPECT_EQ(fromOtherThread, nullptr);

    EXPECT_TRUE(pf::WindowIsEnabled(window.hwnd()));
    pf::WindowEnable(window.hwnd(), false);
    EXPECT_FALSE(pf::WindowIsEnabled(window.hwnd()));
    pf::WindowEnable(window.hwnd(), true);
    EXPECT_TRUE(pf::WindowIsEnabled(window.hwnd()));

    EXPECT_FALSE(pf::WindowIsEnabled(nullptr));
    pf::WindowEnable(nullptr, true);
}
