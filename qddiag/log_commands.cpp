// qddiag log: the lines of one log or several, by kind, optionally following one log as it
// grows; or (--json) their messages as JSON Lines. Every log is read as a stream, one line and
// one message at a time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <thread>

#include "command_support.h"
#include "line_reader.h"
#include "log_file.h"
#include "log_inputs.h"
#include "log_listing.h"
#include "log_symbols.h"
#include "output.h"
#include "symbolize.h"

namespace qddiag {

namespace {

constexpr auto kFollowInterval = std::chrono::milliseconds(200);

void SayCutLines(const std::string& path, std::size_t cut) {
    if (cut == 0) return;
    Note(path + ": " + std::to_string(cut) + " lines longer than " +
         std::to_string(kMaxLineLength) + " bytes; only their first " +
         std::to_string(kMaxLineLength) + " bytes are read");
}

// Follows the log as it grows. A program's first initialisation starts the log again
// (truncates and rewrites it), and a log may be replaced by another file of that name; the
// log may have grown past the part already printed by the time it is looked at again, so a
// restart is told by the file being another one, or shorter, or the last bytes printed no
// longer being where they were. Each look opens the log anew and closes it again, so that the
// follower never keeps the program from replacing or removing it.
class Follower {
public:
    Follower(std::string path, LinePrinter* printer) : path_(std::move(path)), printer_(printer) {}

    void Poll() {
        InputFile file;
        std::string why;
        if (!file.Open(path_, &why)) {
            if (!waiting_) Note("waiting for " + path_ + " (" + why + ")");
            waiting_ = true;
            Reset();
            return;
        }
        waiting_ = false;
        const FileIdentity identity = file.Identity();
        if (!identity.SameAs(identity_) || file.Size() < offset_ || !TailStillThere(&file)) {
            if (offset_ > 0) Note(path_ + " was started again");
            Reset();
        }
        identity_ = identity;
        LineReader reader(&file, offset_, true);
        std::string_view line;
        while (!OutputFailed() && reader.Next(&line)) printer_->Line(line);
        if (reader.offset() > offset_) {
            const std::uint64_t n = std::min<std::uint64_t>(kTail, reader.offset());
            tail_.resize(static_cast<std::size_t>(n));
            std::string error;
            const long long got = file.ReadAt(reader.offset() - n, &tail_[0], tail_.size(), &error);
            tail_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            offset_ = reader.offset();
        }
        FlushOutput();
    }

private:
    static constexpr std::size_t kTail = 4096;

    bool TailStillThere(InputFile* file) const {
        if (tail_.empty()) return true;
        std::string now(tail_.size(), '\0');
        std::string error;
        return file->ReadAt(offset_ - tail_.size(), &now[0], now.size(), &error) ==
                   static_cast<long long>(now.size()) &&
               now == tail_;
    }
    void Reset() {
        offset_ = 0;
        tail_.clear();
        identity_ = FileIdentity();
        printer_->Restart();
    }

    const std::string path_;
    LinePrinter* printer_;
    std::uint64_t offset_ = 0;
    std::string tail_;  // the last bytes printed, as they were
    FileIdentity identity_;
    bool waiting_ = false;
};

int Follow(const std::string& path, LinePrinter* printer) {
    Follower follower(path, printer);
    while (!OutputFailed()) {
        follower.Poll();
        std::this_thread::sleep_for(kFollowInterval);
    }
    return kExitOk;  // the failed write is said and turned into status 1 at the end
}

// The lines of one log through the printer.
bool PrintLines(const std::string& path, LinePrinter* printer, std::string* error) {
    InputFile file;
    if (!file.Open(path, error)) return false;
    LineReader reader(&file, 0);
    std::string_view line;
    while (!OutputFailed() && reader.Next(&line)) printer->Line(line);
    if (reader.failed()) {
        *error = reader.error();
        return false;
    }
    printer->End();
    SayCutLines(path, reader.cutLines());
    return true;
}

bool PrintJsonLines(const std::string& log, const std::set<int>& kinds, const FrameSymbols* symbols,
                    std::string* error) {
    LogTotals totals;
    LogEntry filled;
    const bool read = ReadLog(
        log,
        [&](const LogEntry& e) {
            if (OutputFailed() || (!kinds.empty() && kinds.count(e.kind) == 0)) return;
            if (symbols == nullptr) return PrintMessageJson(log, e);
            filled = e;
            for (LogFrame& f : filled.frames) symbols->Fill(&f);
            PrintMessageJson(log, filled);
        },
        &totals, error);
    if (read) SayCutLines(log, totals.cutLines);
    return read;
}

}  // namespace

int RunLog(const Command& c, const Words& words) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words,
               {{"--follow", false},
                {"--kind", true},
                {"--json", false},
                {"--symbolize", false},
                {"--modules", true},
                {"--all", false}},
               0, kManyOperands, &args, &status))
        return status;
    if (args.Has("--symbolize") != args.HasValue("--modules"))
        return UsageError(c.name, c.synopsis, "--symbolize and --modules DIR go together");
    const bool parsed = args.Has("--json") || args.Has("--symbolize");
    if (parsed && args.Has("--follow"))
        return UsageError(c.name, c.synopsis,
                          "--follow reads the log as it grows, without --json "
                          "or --symbolize");
    if (args.Has("--follow") && args.operands.size() > 1)
        return UsageError(c.name, c.synopsis, "--follow follows one log");
    std::set<int> kinds;
    if (args.HasValue("--kind") && !ParseKindNames(args.Value("--kind"), &kinds))
        return UsageError(
            c.name, c.synopsis,
            "not a kind: " + args.Value("--kind") + " (critical, assert, trace, notice, crash)");
    std::vector<std::string> logs;
    std::string error;
    if (!ResolveLogInputs(args.operands, args.Has("--all"), &logs, &error)) return Fail(error);
    FrameSymbols symbols;
    const FrameSymbols* resolved = nullptr;
    bool noted = false;
    if (args.Has("--symbolize")) {
        if (!CollectSymbols(logs, args.Value("--modules"), &symbols, &noted, &error))
            return Fail(error);
        resolved = &symbols;
    }
    LinePrinter printer(kinds, resolved);
    // --follow follows the last log, after the kept logs that --all puts before it.
    const std::size_t whole = args.Has("--follow") ? logs.size() - 1 : logs.size();
    for (std::size_t i = 0; i < whole && !OutputFailed(); ++i) {
        bool done = false;
        if (args.Has("--json")) {
            done = PrintJsonLines(logs[i], kinds, resolved, &error);
        } else {
            // Several logs one after the other, each under its name.
            if (logs.size() > 1) PrintLine((i > 0 ? "\n==> " : "==> ") + Shown(logs[i]) + " <==");
            done = PrintLines(logs[i], &printer, &error);
            printer.Restart();
        }
        if (!done) return Fail(error);
    }
    if (args.Has("--follow")) {
        if (logs.size() > 1) PrintLine("\n==> " + Shown(logs.back()) + " <==");
        return Follow(logs.back(), &printer);
    }
    return resolved != nullptr ? SymbolizeOutcome(symbols, noted) : kExitOk;
}

}  // namespace qddiag
