// show_box: puts the library's real assertion dialog on the screen, for the screenshots in
// docs/: an assertion with a long expression that fails twelve template calls deep, so that
// the box shows its bounded shape (the scripts set QDDIAGNOSTIC_STACK=1 for the stack). It goes
// through the exports only: the first call creates the profile (engine off, so no release-build
// notice), then the engine is switched on in mode 3, log and dialog, and the assertion fails.
// On Win32 the dialog is answered Ignore after a minute if nobody has ended the program before;
// on POSIX ending the program takes its box along.
#ifdef _WIN32
#include <windows.h>

#include <thread>

#include "box_presser.h"
#endif

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QDDebugApi.h"

namespace editor {
void CheckLayout();
}

int main() {
    if (QDDebugGetIniFileName() == nullptr) return 1;
    QDDebugSetEnable(true);
    QDDebugSetAssertMode(MODE_LOG | MODE_DIALOG);
#ifdef _WIN32
    std::thread closer([] {
        Sleep(60000);
        qdtest::BoxPresser presser({{"Quadrel Diagnostic Library", IDIGNORE}}, 10000);
        presser.Finish();
    });
    closer.detach();
#endif
    editor::CheckLayout();
    return 0;
}

// The editor's code, as its own source file would have it.
#line 1200 "src/editor/document.cpp"
namespace editor {

template <typename Text>
struct Paragraph {
    std::vector<Text> lines;
};
using Pages =
    std::map<std::string,
             std::vector<std::pair<std::string, std::shared_ptr<Paragraph<std::string>>>>>;

constexpr std::size_t kMaxParagraphs = 64;
volatile int g_sink;  // written after each call, so that no call is a tail call

template <int Depth, typename Model>
struct Layout {
    __attribute__((noinline)) static void Apply(const Model& model, const std::string& page) {
        Layout<Depth - 1, Model>::Apply(model, page);
        g_sink = g_sink + Depth;
    }
};

template <typename Model>
struct Layout<0, Model> {
    __attribute__((noinline)) static void Apply(const Model& model, const std::string& page) {
        QD_ASSERT(model.count(page) != 0 && model.at(page).size() <= kMaxParagraphs &&
                  std::all_of(model.at(page).begin(), model.at(page).end(), [](const auto& entry) {
                      return entry.second != nullptr && !entry.second->lines.empty();
                  }));
        g_sink = g_sink + 1;
    }
};

void CheckLayout() {
    const Pages pages;
    Layout<11, Pages>::Apply(pages, "title page");
}

}  // namespace editor
