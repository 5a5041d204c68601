// The scripted interactive operations.
#include "script.h"

namespace qdtest {

namespace {

Script* g_current = nullptr;

int HarmlessAnswer(unsigned style) {
    switch (style & qd::platform::kMbButtonMask) {
        case qd::platform::kMbOk: return qd::platform::kIdOk;
        case qd::platform::kMbYesNo: return qd::platform::kIdNo;
        default: return qd::platform::kIdIgnore;
    }
}

}  // namespace

Script::Script() {
    g_current = this;
    qd::platform::Interactive() = {&Script::OnBox, &Script::OnTold, &Script::OnBreak,
                                   &Script::OnEnd, &qd::platform::RealDesktopVisible};
}

Script::~Script() {
    qd::platform::RestoreInteractive();
    g_current = nullptr;
}

void Script::Answer(std::initializer_list<int> answers) {
    for (int a : answers) answers_.push_back(a);
}

void Script::WhileShown(std::function<void()> action) { actions_.push_back(std::move(action)); }

int Script::OnBox(qd::platform::WindowHandle, const char* text, const char* title, unsigned style) {
    Script& s = *g_current;
    s.boxes.push_back({text ? text : "", title ? title : "", style, ""});
    if (!s.actions_.empty()) {
        std::function<void()> action = std::move(s.actions_.front());
        s.actions_.pop_front();
        action();
    }
    if (!s.answers_.empty()) {
        int a = s.answers_.front();
        s.answers_.pop_front();
        return a;
    }
    return HarmlessAnswer(style);
}

int Script::OnTold(const char* text, const char* title, unsigned style, const char* why) {
    g_current->told.push_back({text ? text : "", title ? title : "", style, why ? why : ""});
    return HarmlessAnswer(style);
}

void Script::OnBreak() { ++g_current->breaks; }

void Script::OnEnd(unsigned code) { g_current->endings.push_back(code); }

}  // namespace qdtest
