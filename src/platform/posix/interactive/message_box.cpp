// The message box of the POSIX backend. In order of preference: a prompt on the controlling
// terminal, a window of a graphical dialog program (dialog_program.cpp) when a display is there,
// or a note on standard error with the harmless answer (Ignore, No or OK), so that a process
// without any screen is never stopped, let alone killed, by a box nobody can see. The note
// (platform/unattended.h) says why nobody was asked.
#include "platform/posix/interactive/message_box.h"
#include "formats/shown_text.h"
#include "platform/platform.h"
#include "platform/posix/interactive/dialog_program.h"
#include "platform/posix/syscalls.h"
#include "platform/unattended.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace qd {
namespace platform {

namespace {

struct Choice {
    char letter;  // upper case
    int id;
};

struct Buttons {
    const char* prompt;
    Choice choices[3];
    int count;
};

const Buttons kOkButtons = {"[O]K", {{'O', kIdOk}}, 1};
const Buttons kYesNoButtons = {"[Y]es [N]o", {{'Y', kIdYes}, {'N', kIdNo}}, 2};
const Buttons kAbortRetryIgnoreButtons = {
    "[A]bort [R]etry [I]gnore", {{'A', kIdAbort}, {'R', kIdRetry}, {'I', kIdIgnore}}, 3};

const Buttons& ButtonsFor(unsigned style) {
    switch (style & kMbButtonMask) {
        case kMbAbortRetryIgnore: return kAbortRetryIgnoreButtons;
        case kMbYesNo: return kYesNoButtons;
        default: return kOkButtons;
    }
}

void WriteAll(int fd, const std::string& text) { posix::WriteFully(fd, text.data(), text.size()); }

// ---- Terminal --------------------------------------------------------------------------------

// One line without its newline; false at end of file or on a read error.
bool ReadLine(int fd, std::string* line) {
    line->clear();
    for (;;) {
        char c;
        ssize_t n = posix::RetryOnSignal(posix::Sys().read, fd, static_cast<void*>(&c), 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        if (line->size() < 4096) line->push_back(c);
    }
}

// The button a typed line chooses: one letter in either case, blanks around it allowed; Enter
// alone chooses OK when that is the only button. 0 when the line chooses nothing.
int AnswerFor(const Buttons& buttons, const std::string& line) {
    std::string word;
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r') word.push_back(c);
    if (word.empty()) return buttons.count == 1 ? buttons.choices[0].id : 0;
    if (word.size() != 1) return 0;
    char upper =
        (word[0] >= 'a' && word[0] <= 'z') ? static_cast<char>(word[0] - 'a' + 'A') : word[0];
    for (int i = 0; i < buttons.count; ++i)
        if (buttons.choices[i].letter == upper) return buttons.choices[i].id;
    return 0;
}

// A terminal that ends before a button is chosen answers as nobody answering would (unattended.h).
int AskOnTerminal(int tty, const char* text, const char* title, unsigned style) {
    const Buttons& buttons = ButtonsFor(style);
    WriteAll(tty, "\n" + TerminalText(title) + "\n" + TerminalText(text) + "\n");
    const std::string prompt = std::string(buttons.prompt) + "? ";
    std::string line;
    for (;;) {
        WriteAll(tty, prompt);
        if (!ReadLine(tty, &line)) {
            WriteAll(tty, "\n");
            return HarmlessAnswer(style);
        }
        if (int id = AnswerFor(buttons, line)) return id;
    }
}

// ---- Nobody asked ---------------------------------------------------------------------------

// Why a box that no dialog program answered went to standard error.
std::string WhyNobodyWasAsked(const posix::DialogProgramResult& result) {
    switch (result.what) {
        case posix::DialogProgramResult::kNotAllowed:
            return "no terminal, and a privileged process starts no dialog program";
        case posix::DialogProgramResult::kNoProgram:
            return "no terminal, and no dialog program (zenity or kdialog) for the display";
        case posix::DialogProgramResult::kNoAnswer:
            return std::string("no answer from ") + result.program;
        default: return "no terminal or display";
    }
}

}  // namespace

namespace posix {

int ShowMessageBox(const char* text, const char* title, unsigned style) {
    try {
        int tty = RetryOnSignal(Sys().open, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
        if (tty >= 0) {
            int id = AskOnTerminal(tty, text, title, style);
            Sys().close(tty);
            return id;
        }
        const DialogProgramResult result = AskWithDialogProgram(text, title, style);
        if (result.what == DialogProgramResult::kAnswered) return result.answer;
        return AnswerUnasked(text, title, style, WhyNobodyWasAsked(result).c_str());
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
        return HarmlessAnswer(style);  // out of memory while building texts
    }
}

}  // namespace posix

}  // namespace platform
}  // namespace qd
