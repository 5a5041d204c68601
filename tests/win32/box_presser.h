// BoxPresser: answers the real message boxes a test opens, the way a person would. A thread
// looks for each expected box by its title among the dialog windows ("#32770") of one process,
// reads its text from the static control, records which buttons it has, and clicks the scripted
// button. It answers a sequence of boxes in order and gives up after a deadline, so a box that
// never comes cannot hang the test.
//
//   qdtest::BoxPresser presser({{"Quadrel Diagnostic Library", IDRETRY},
//                               {"Quadrel Diagnostic Library", IDOK}});
//   ... code that shows the two boxes ...
//   ASSERT_TRUE(presser.Finish());
//   EXPECT_EQ(presser.Seen()[0].text, "...");
#ifndef QD_TESTS_WIN32_BOX_PRESSER_H
#define QD_TESTS_WIN32_BOX_PRESSER_H

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qdtest {

struct BoxAnswer {
    std::string title;
    int button;  // IDOK, IDABORT, IDRETRY, IDIGNORE, IDYES or IDNO
};

struct SeenBox {
    std::string title;
    std::string text;
    std::vector<int> buttons;       // the command IDs of the box's buttons, in ID order
    bool pressed = false;           // false when the box lacked the scripted button (it was closed)
    RECT window = {};               // where the box is on the screen
    std::vector<RECT> buttonRects;  // and its buttons, in the order of buttons
    RECT workArea = {};             // the screen's work area
};

// Whether inner lies wholly within outer.
inline bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.left < inner.right && inner.top < inner.bottom;
}

class BoxPresser {
public:
    // Boxes are looked for in the process processId (by default this one); a box of another
    // process with the same title is never touched, so tests may run in parallel. whileUp, when
    // given, runs with the index of each box found, before it is pressed.
    explicit BoxPresser(std::vector<BoxAnswer> script, DWORD deadlineMs = 30000,
                        DWORD processId = GetCurrentProcessId(),
                        std::function<void(std::size_t)> whileUp = nullptr)
        : script_(std::move(script)),
          deadline_(GetTickCount() + deadlineMs),
          processId_(processId),
          whileUp_(std::move(whileUp)),
          thread_([this] { Run(); }) {}

    ~BoxPresser() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    BoxPresser(const BoxPresser&) = delete;
    BoxPresser& operator=(const BoxPresser&) = delete;

    // Waits until every scripted box was answered or the deadline passed; true when all were
    // found and pressed with their scripted buttons.
    bool Finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
        std::lock_guard<std::mutex> hold(mutex_);
        if (seen_.size() != script_.size()) {
            return false;
        }
        for (const SeenBox& box : seen_) {
            if (!box.pressed) {
                return false;
            }
        }
        return true;
    }

    // The boxes answered so far, in order.
    std::vector<SeenBox> Seen() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return seen_;
    }

private:
    bool Expired() const { return stop_ || static_cast<LONG>(GetTickCount() - deadline_) >= 0; }

    HWND FindBox(const std::string& title) const {
        HWND candidate = nullptr;
        while ((candidate = FindWindowExA(nullptr, candidate, "#32770", title.c_str())) !=
               nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(candidate, &owner);
            if (owner == processId_ && IsWindowVisible(candidate)) {
                return candidate;
            }
        }
        return nullptr;
    }

    static SeenBox Describe(HWND box, const std::string& title) {
        SeenBox seen;
        seen.title = title;
        char text[16384];
        text[0] = '\0';
        // 0xFFFF is the ID of the static control that holds a message box's text.
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        seen.text = text;
        for (int id = IDOK; id <= IDNO; ++id) {
            if (HWND button = GetDlgItem(box, id)) {
                seen.buttons.push_back(id);
                RECT r = {};
                GetWindowRect(button, &r);
                seen.buttonRects.push_back(r);
            }
        }
        GetWindowRect(box, &seen.window);
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &seen.workArea, 0);
        return seen;
    }

    static bool Press(HWND box, int button) {
        HWND control = GetDlgItem(box, button);
        if (control == nullptr) {
            PostMessageA(box, WM_CLOSE, 0, 0);  // no such button: close it rather than hang
            return false;
        }
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
        return true;
    }

    // Waits until the pressed box is gone, so the next search cannot find it again.
    void AwaitClosed(HWND box) const {
        while (IsWindow(box) && !Expired()) {
            Sleep(5);
        }
    }

    void Run() {
        for (const BoxAnswer& answer : script_) {
            HWND box = nullptr;
            while (box == nullptr && !Expired()) {
                box = FindBox(answer.title);
                if (box == nullptr) {
                    Sleep(10);
                }
            }
            if (box == nullptr) {
                return;  // deadline passed: give up
            }
            Sleep(20);  // let the box finish creating its controls
            SeenBox seen = Describe(box, answer.title);
            if (whileUp_) whileUp_(static_cast<std::size_t>(&answer - script_.data()));
            seen.pressed = Press(box, answer.button);
            {
                std::lock_guard<std::mutex> hold(mutex_);
                seen_.push_back(seen);
            }
            AwaitClosed(box);
        }
    }

    const std::vector<BoxAnswer> script_;
    const DWORD deadline_;
    const DWORD processId_;
    const std::function<void(std::size_t)> whileUp_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenBox> seen_;
    std::thread thread_;  // last: started once the members above exist
};

}  // namespace qdtest

#endif
