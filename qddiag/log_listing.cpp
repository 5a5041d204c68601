// The log printed line by line, or message by message as JSON Lines.
#include "log_listing.h"

#include "filters/line_list.h"
#include "formats/crash_text.h"
#include "formats/log_line.h"
#include "json.h"
#include "output.h"

namespace qddiag {

namespace {

// A line of the header or a dated line that is no message: it belongs to no message.
bool HeaderLike(std::string_view line) {
    std::string_view date;
    std::string_view time;
    return line == qd::kLogHeaderTitle || qd::ParseLogHeaderDate(line, &date, &time) ||
           qd::StartsWithLogStamp(line);
}

}  // namespace

void LinePrinter::Emit(std::string_view line) {
    if (Wanted()) PrintLine(Shown(line));
}

// A frame line is written again where --symbolize named it or its name was demangled; every
// other line is printed as the log has it.
void LinePrinter::FlushHeld(bool asFrames) {
    for (std::size_t i = 0; i < held_.size(); ++i) {
        LogFrame& frame = heldFrames_[i];
        const bool filled = asFrames && symbols_->Fill(&frame);
        if (asFrames && (filled || frame.demangled))
            Emit(FrameLineText(frame));
        else
            Emit(held_[i]);
    }
    held_.clear();
    heldFrames_.clear();
}

void LinePrinter::Line(std::string_view line) {
    qd::LogLineFields f{};
    unsigned long processId = 0;
    std::string_view program;
    if (qd::ParseLogLine(line, &f)) {
        FlushHeld(true);
        // A run's notice belongs to its start, as the header does: no kind asked for takes it.
        const bool runStart =
            f.kind == qd::kNoticeKind && qd::ParseRunText(f.text, &processId, &program);
        current_ = runStart ? -1 : f.kind;
        inMessage_ = true;
        exactFirst_ = f.kind == qd::kCrashKind && qd::CrashTextNamesFault(f.text);
    } else if (HeaderLike(line)) {
        FlushHeld(true);
        current_ = -1;
        inMessage_ = false;
    } else if (symbols_ == nullptr && inMessage_) {
        // Nothing to wait for: a frame line whose name was demangled is written anew at once,
        // so that --follow shows it as it comes.
        LogFrame frame;
        if (ReadFrameLine(line, &frame) && frame.demangled) return Emit(FrameLineText(frame));
    } else if (inMessage_) {
        LogFrame frame;
        if (held_.size() < kMaxFrames && ReadFrameLine(line, &frame) &&
            frame.index == static_cast<int>(heldFrames_.size())) {
            frame.exact = exactFirst_ && heldFrames_.empty();
            held_.emplace_back(line);
            heldFrames_.push_back(frame);
            return;
        }
        FlushHeld(false);
    }
    Emit(line);
}

void LinePrinter::End() {
    if (!held_.empty()) FlushHeld(true);
}

void LinePrinter::Restart() {
    held_.clear();
    heldFrames_.clear();
    current_ = -1;
    inMessage_ = false;
}

namespace {

// The run of a message: its number in the log, when it began and, where its start named them,
// the process and the program.
void RunJson(JsonWriter& j, const LogRun& run) {
    if (run.number == 0) {
        j.Null("run");  // before any header: a log that was never started
        return;
    }
    j.BeginObject("run");
    j.Number("number", static_cast<long long>(run.number));
    j.StringOrNull("started", run.started);
    if (run.identified) {
        j.Number("process", static_cast<long long>(run.processId));
        j.String("program", run.program);
    } else {
        j.Null("process");
        j.Null("program");
    }
    j.EndObject();
}

}  // namespace

void PrintMessageJson(const std::string& log, const LogEntry& e) {
    JsonWriter j(true);
    j.BeginObject();
    j.String("log", log);
    RunJson(j, e.run);
    j.Number("lineNumber", static_cast<long long>(e.lineNumber));
    j.String("time", e.Time());
    j.String("kind", e.kindWord);
    j.Number("counter", e.counter);
    j.String("path", e.path);
    j.Number("line", e.line);
    if (e.kind == qd::kNoticeKind || e.kind == qd::kCrashKind) {
        j.Null("key");  // the library's own line, which no line list names
    } else {
        qd::LineKey key;
        qd::MakeLineKey(e.path.c_str(), static_cast<int>(e.line), &key);
        j.String("key", key.text);
    }
    if (e.hasText)
        j.String("text", e.text);
    else
        j.Null("text");
    if (e.textCut) j.Bool("textCut", true);
    FramesJson(j, "frames", e.frames);
    j.EndObject();
    Print(j.Text());
}

}  // namespace qddiag
