// Writing results, noticing a failed write, and showing texts on a terminal.
#include "output.h"

#include <cerrno>
#include <cstring>

#include "cli.h"
#include "formats/shown_text.h"

#ifdef _WIN32
#include <io.h>
#define QDDIAG_ISATTY _isatty
#define QDDIAG_FILENO _fileno
#else
#include <unistd.h>
#define QDDIAG_ISATTY isatty
#define QDDIAG_FILENO fileno
#endif

namespace qddiag {

namespace {

int g_writeError = 0;  // the errno of the first failed write, or -1 when it gave none
bool g_failed = false;

bool IsTerminal(std::FILE* stream) { return QDDIAG_ISATTY(QDDIAG_FILENO(stream)) != 0; }

void Failed() {
    if (g_failed) return;
    g_failed = true;
    g_writeError = errno != 0 ? errno : -1;
}

}  // namespace

void Print(std::string_view text) {
    if (g_failed || text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
        Failed();
}

void PrintLine(std::string_view text) {
    Print(text);
    Print("\n");
}

std::string Shown(std::string_view text) {
    static const bool terminal = IsTerminal(stdout);
    return terminal ? qd::TerminalText(text) : std::string(text);
}

std::string ShownOnStderr(std::string_view text) {
    static const bool terminal = IsTerminal(stderr);
    return terminal ? qd::TerminalText(text) : std::string(text);
}

void FlushOutput() {
    if (g_failed) return;
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) Failed();
}

bool OutputFailed() { return g_failed; }

int FinishOutput(int status) {
    FlushOutput();
    if (!g_failed) {
        errno = 0;
        if (std::fclose(stdout) != 0) Failed();
    }
    if (!g_failed) return status;
    std::fprintf(stderr, "qddiag: cannot write the output: %s\n",
                 g_writeError > 0 ? std::strerror(g_writeError) : "the write failed");
    return kExitFailed;
}

}  // namespace qddiag
