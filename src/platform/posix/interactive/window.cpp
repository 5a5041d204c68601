// Windows of the calling thread. No window system is used here: there is never an active window
// to disable under a box.
#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

WindowHandle ActiveWindow() { return nullptr; }
bool backend::WindowIsEnabled(WindowHandle /*window*/) { return false; }
void backend::WindowEnable(WindowHandle /*window*/, bool /*enable*/) {}

}  // namespace platform
}  // namespace qd
