// A script for the three interactive operations: each box the library opens is recorded and
// answered from a queue, each box it answers without asking (an unattended run) is recorded
// with the answer the real one gives, breaks are counted, and a process end is recorded instead
// of done. Installed for one test and restored by its destructor.
#ifndef QD_TESTS_UNIT_SCRIPT_H
#define QD_TESTS_UNIT_SCRIPT_H

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/interactive.h"

namespace qdtest {

struct Box {
    std::string text;
    std::string title;
    unsigned style;
    std::string why;  // of a box told without asking
};

class Script {
public:
    Script();
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Answers for the next boxes, in order. An exhausted queue answers OK for an OK box,
    // No for a Yes/No box and Ignore for the rest.
    void Answer(std::initializer_list<int> answers);
    // Runs while the next box is on screen (before it is answered), e.g. to report again.
    void WhileShown(std::function<void()> action);

    std::vector<Box> boxes;
    std::vector<Box> told;  // answered without asking: Ignore, No or OK
    int breaks = 0;
    std::vector<unsigned> endings;

private:
    static int OnBox(qd::platform::WindowHandle, const char*, const char*, unsigned);
    static int OnTold(const char* text, const char* title, unsigned style, const char* why);
    static void OnBreak();
    static void OnEnd(unsigned code);
    std::deque<int> answers_;
    std::deque<std::function<void()>> actions_;
};

}  // namespace qdtest

#endif
