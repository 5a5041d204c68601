// A box nobody is asked, for both backends (unattended.h): the harmless answer, and the text that
// tells the box and the answer it got, handed to the backend to tell.
#include "platform/unattended.h"

#include <cstring>
#include <string>

#include "platform/interactive.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

namespace {

const char* NameOf(int id) {
    switch (id) {
        case kIdIgnore: return "Ignore";
        case kIdNo: return "No";
        default: return "OK";
    }
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

int HarmlessAnswer(unsigned style) {
    switch (style & kMbButtonMask) {
        case kMbAbortRetryIgnore: return kIdIgnore;
        case kMbYesNo: return kIdNo;
        default: return kIdOk;
    }
}

int AnswerUnasked(const char* text, const char* title, unsigned style, const char* why,
                  bool oneLine) {
    const int answer = HarmlessAnswer(style);
    try {
        const std::string reason =
            "(" + std::string(OrEmpty(why)) + "; answered " + NameOf(answer) + ")\n";
        const bool single = oneLine && std::strchr(OrEmpty(text), '\n') == nullptr;
        const std::string told =
            single ? std::string(OrEmpty(title)) + ": " + OrEmpty(text) + " " + reason
                   : std::string(OrEmpty(title)) + "\n" + OrEmpty(text) + "\n" + reason;
        backend::TellUnasked(told.c_str(), told.size());
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        // Out of memory while building the text: the answer is what matters.
    }
    return answer;
}

// The caller knows that nobody is there: a text of one line goes on one line, so that the notice
// that every start of a program in a run nobody watches tells adds one line to standard error,
// not three.
int RealAnswerWithoutAsking(const char* text, const char* title, unsigned style, const char* why) {
    return AnswerUnasked(text, title, style, why, true);
}

}  // namespace platform
}  // namespace qd
