// The one way to a box: platform::MessageBox for a person, platform::AnswerWithoutAsking for a
// run nobody watches. Nothing here waits in an unattended run, so that a CI job with a display
// never hangs on a window nobody sees.
#include "output/box.h"

#include "core/state/state.h"
#include "platform/interactive.h"

namespace qd {

bool BoxesUnattended() { return State().unattended; }

int ShowBox(platform::WindowHandle owner, const char* text, unsigned style) {
    if (BoxesUnattended()) {
        return platform::AnswerWithoutAsking(text, kBoxTitle, style, kUnattendedWhy);
    }
    return platform::MessageBox(owner, text, kBoxTitle, style);
}

}  // namespace qd
