// A box nobody is asked, for both backends (unattended.h): the harmless answer, and the text that
// tells the box and the answer it got, handed to the backend to tell.
#include "platform/unattended.h"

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

int AnswerUnasked(const char* text, const char* title, unsigned style, const char* why) {
    const int answer = HarmlessAnswer(style);
    try {
        const std::string told = std::string(OrEmpty(title)) + "\n" + OrEmpty(text) + "\n(" +
                                 OrEmpty(why) + "; answered " + NameOf(answer) + ")\n";
        backend::TellUnasked(told.c_str(), told.size());
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        // Out of memory while building the text: the answer is what matters.
    }
    return answer;
}

int RealAnswerWithoutAsking(const char* text, const char* title, unsigned style, const char* why) {
    return AnswerUnasked(text, title, style, why);
}

}  // namespace platform
}  // namespace qd
