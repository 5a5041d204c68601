// Keeps the Win32 message box on the screen (Win32 backend only). The system sizes a message
// box to its text: a word too long to wrap makes it wider than the screen, many lines make it
// taller, and its buttons then lie off the screen. While a FitOnScreen lives, the box of that
// title that the calling thread opens is fitted into the work area of its monitor once it has
// laid itself out: moved inside it, and where it is larger, made as large as the work area, its
// text cut at the edge and its buttons moved along with the box's lower edge.
#ifndef QD_PLATFORM_WIN32_BOX_FIT_H
#define QD_PLATFORM_WIN32_BOX_FIT_H

namespace qd {
namespace platform {
namespace win32 {

struct BoxFitting;

class FitOnScreen {
public:
    explicit FitOnScreen(const char* title);
    ~FitOnScreen();
    FitOnScreen(const FitOnScreen&) = delete;
    FitOnScreen& operator=(const FitOnScreen&) = delete;

private:
    BoxFitting* fitting_ = nullptr;   // this call's hook and box, null without a hook
    BoxFitting* previous_ = nullptr;  // the call's whose box is up on this thread meanwhile
};

}  // namespace win32
}  // namespace platform
}  // namespace qd

#endif
