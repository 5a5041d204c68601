// Case 7: what the call stack costs a logged assertion. With DIAGNOSTIC_STACK=0 against the
// profile without the key (nothing is captured: the same cost); and with DIAGNOSTIC_STACK=1 and a
// stack of 16 frames, warm (the modules' symbol information read once, before timing), against
// the same assertion without a stack. Every line written is checked afterwards: the message
// lines in sequence, and with the key on, 16 frame lines after each.
#include <benchmark/benchmark.h>
#include <execinfo.h>

#include <cstring>
#include <string>

#include "QDDebugApi.h"
#include "library_setup.h"
#include "log_check.h"

namespace {

const char kPath[] = "/src/app/views/view.cpp";
constexpr int kLine = 42;
const char kText[] = "selection.size() <= document.size()";
constexpr int kFrames = 16;

// The frames of the calling thread from here outwards, as the library counts them.
int Depth() {
    void* frames[64];
    return backtrace(frames, 64);
}

// Calls body from a stack of exactly frames frames (when the caller's own is not deeper).
template <typename F>
__attribute__((noinline)) void AtDepth(int frames, F& body) {
    if (Depth() < frames) {
        AtDepth(frames, body);
    } else {
        body();
    }
    benchmark::ClobberMemory();  // no tail call: every level keeps its frame
}

void Logged(benchmark::State& state, const std::vector<std::string>& extra, int frameLines) {
    std::string why;
    if (!qdbench::StartLibrary(qdbench::LogModeProfile(extra), true, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto run = [&]() __attribute__((noinline)) {
        QDDebugLine(kPath, kLine, kText, KIND_ASSERT);  // the first reads the symbols
        for (auto _ : state) QDDebugLine(kPath, kLine, kText, KIND_ASSERT);
    };
    // The reporting frame (run) takes the place of Depth's: the stack is kFrames deep.
    AtDepth(kFrames, run);
    const long messages = static_cast<long>(state.iterations()) + 1;
    qdbench::LineCheck check;
    if (frameLines == 0) {
        check = qdbench::CheckRepeatedMessage(qdbench::InDirectory("QDDIAGNOSTIC.TXT"), 3, kPath,
                                              kLine, kText, messages);
    } else {
        // The message lines alone must be the repeated message; each must carry its frames.
        const std::vector<std::string> lines = qdbench::LogMessageLines();
        const std::string only = qdbench::InDirectory("messages.txt");
        std::string text = "* Quadrel Diagnostic Log File *\n00/00/00   00:00:00\n\n";
        long frames = 0;
        for (const std::string& l : lines) {
            if (l.compare(0, 5, "    #") == 0) {
                ++frames;
            } else {
                text += l + "\n";
            }
        }
        FILE* out = std::fopen(only.c_str(), "wb");
        if (out != nullptr) {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        check = qdbench::CheckRepeatedMessage(only, 3, kPath, kLine, kText, messages);
        if (frames != messages * frameLines) {
            ++check.broken;
            check.firstProblem = std::to_string(frames) + " frame lines for " +
                                 std::to_string(messages) + " messages";
        }
    }
    qdbench::ReportLines(state, check);
}

void KeyAtZero(benchmark::State& state) { Logged(state, {"DIAGNOSTIC_STACK=0"}, 0); }
void WithoutKey(benchmark::State& state) { Logged(state, {}, 0); }
void Warm16(benchmark::State& state) { Logged(state, {"DIAGNOSTIC_STACK=1"}, kFrames); }

}  // namespace

BENCHMARK(KeyAtZero)->Name("7_stack/key0");
BENCHMARK(WithoutKey)->Name("7_stack/nokey");
BENCHMARK(Warm16)->Name("7_stack/warm16");
