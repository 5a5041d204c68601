// qddiag log (the log's lines, by kind, optionally following the file as it grows) and qddiag
// summary (counts by kind and by location, first and last time, as a table or --json).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <thread>

#include "QDDebugApi.h"
#include "command_support.h"
#include "filters/line_list.h"
#include "json.h"
#include "log_file.h"
#include "log_frames.h"
#include "log_listing.h"
#include "output/log_line.h"
#include "symbolize.h"

namespace qddiag {

namespace {

// Pause after every poll in Follow, whether it found new bytes or is still waiting for the file,
// so a new line can show up about a fifth of a second late.
constexpr auto kFollowInterval = std::chrono::milliseconds(200);

// Prints lines of the log, keeping with each message the lines of its text that follow it.
class LinePrinter {
public:
    // An empty set means no filter: Line then prints every line, the header included.
    explicit LinePrinter(std::set<int> kinds) : kinds_(std::move(kinds)) {}
    // A line that parses as a message sets current_, a header-like line clears it, and any other
    // line leaves it alone and so shares the fate of the message above it. With the filter
    // {assert}, an assert line and two plain lines after it are all printed; a trace line next
    // stops the output, together with its own text.
    void Line(const std::string& line) {
        LogEntry entry;
        if (ParseLogLine(line, &entry))
            current_ = entry.kind;
        else if (HeaderLike(line))
            current_ = -1;
        // With a filter, lines that belong to no message are dropped too: ParseKinds lets no
        // negative kind into the set, so -1 is never found there.
        if (kinds_.empty() || kinds_.count(current_) != 0) std::printf("%s\n", line.c_str());
    }
    // Must be called before lines of another file, or of a file begun again, are passed in;
    // otherwise their leading lines would count as text of the last message printed before.
    void Restart() { current_ = -1; }

private:
    // A line of the header or a dated line that is no message: it belongs to no message.
    static bool HeaderLike(const std::string& line) {
        std::string_view date;
        std::string_view time;
        return line == qd::kLogHeaderTitle || qd::ParseLogHeaderDate(line, &date, &time) ||
               qd::StartsWithLogStamp(line);
    }
    std::set<int> kinds_;
    // Kind of the message whose text is being read, -1 while there is none.
    int current_ = -1;
};

// Adds the kinds of a comma-separated list to the set, where a repeated name makes no difference.
// For "assert,trace" the first comma is at 6, so the names are substr(0, 6) and, from start 7, the
// rest. On false the set may already hold the names before the bad one, so the caller must not use
// it.
bool ParseKinds(const std::string& text, std::set<int>* kinds) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma, comma is npos and the length a huge number, which substr cuts
        // to the end of the text.
        const int kind = ParseKindName(text.substr(start, comma - start));
        if (kind < 0) return false;
        kinds->insert(kind);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// The bytes of the file from offset on, at most limit of them; false when it cannot be read.
bool ReadFrom(const std::string& path, std::uintmax_t offset, std::string* bytes,
              std::uintmax_t limit = UINTMAX_MAX) {
    // Binary mode keeps offsets equal to the byte counts that Examine reports; text mode on
    // Windows would turn each CR LF into one character and shift them.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    char chunk[65536];
    bytes->clear();
    while (bytes->size() < limit) {
        // The last chunk is cut so that bytes never exceeds limit: a limit of 70000 is read as
        // 65536 and then 4464.
        const std::uintmax_t want = std::min<std::uintmax_t>(sizeof chunk, limit - bytes->size());
        in.read(chunk, static_cast<std::streamsize>(want));
        // A short read at the end of the file still delivers its bytes; the next one delivers none
        // and ends the loop. A file shorter than asked for thus gives fewer bytes and still true,
        // so callers must go by the size of bytes.
        if (in.gcount() <= 0) break;
        bytes->append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return true;
}

// Follows the log as it grows. A program's first initialisation starts the log again
// (truncates and rewrites it); the log may have grown past the part already printed by the
// time it is looked at again, so a restart is told by the last bytes printed no longer being
// where they were, not only by the file being shorter.
class Follower {
public:
    // The printer is borrowed and must outlive the follower.
    Follower(std::string path, LinePrinter* printer) : path_(std::move(path)), printer_(printer) {}

    // One look at the file: check that it is there, detect a restart, read what is new, print the
    // complete lines. The restart check must come before the read, because offset_ means nothing
    // in a log that was rewritten.
    void Poll() {
        const FileFacts f = Examine(path_);
        if (f.kind != FileKind::kRegular) {
            // Said once per wait, since waiting_ stays set until a regular file is seen again.
            if (!waiting_) Note("waiting for " + path_ + " (" + KindName(f.kind) + ")");
            waiting_ = true;
            // A file that appears later is read from its first byte.
            Reset();
            return;
        }
        waiting_ = false;
        // The size is compared first, so the tail is looked for only in a file long enough to hold
        // it. If 5000 bytes were printed and the log was rewritten and has grown to 6000, the size
        // tells nothing, but bytes 904 to 4999 no longer match tail_.
        if (f.size < offset_ || !TailStillThere()) {
            if (offset_ > 0) Note(path_ + " was started again");
            Reset();
        }
        std::string bytes;
        // Reading stops at the size examined above; bytes appended since then wait for the next
        // poll. If the file cannot be opened, offset_ stays put and the next poll tries again.
        if (f.size <= offset_ || !ReadFrom(path_, offset_, &bytes, f.size - offset_)) return;
        // Advances by what was really read, not to f.size, so a short read skips nothing.
        offset_ += bytes.size();
        // Keeps the last kTail bytes up to offset_: 4000 old and 300 new bytes make 4300, so the
        // first 204 are cut off.
        tail_ =
            (tail_ + bytes)
                .substr(tail_.size() + bytes.size() > kTail ? tail_.size() + bytes.size() - kTail
                                                            : 0);
        pending_ += bytes;
        // pending_ is both the text to split and the place for an unfinished last line, so a line
        // caught half written is printed only once its end has arrived.
        for (const std::string& line : SplitLines(pending_, &pending_)) printer_->Line(line);
        // Output to a pipe or a file is usually buffered in blocks; without the flush new lines
        // would be held back there.
        std::fflush(stdout);
    }

private:
    // Bounds both the memory kept and the bytes read again at each poll.
    static constexpr std::size_t kTail = 4096;

    bool TailStillThere() const {
        if (tail_.empty()) return true;
        std::string now;
        // The subtraction cannot wrap: tail_ and offset_ both start empty and grow by the same
        // bytes, and only tail_ is ever cut.
        return ReadFrom(path_, offset_ - tail_.size(), &now, tail_.size()) && now == tail_;
    }
    // The four belong together: offset_ and tail_ describe one position in the file, and pending_
    // and the printer's current kind hold text and state from before it.
    void Reset() {
        offset_ = 0;
        tail_.clear();
        pending_.clear();
        printer_->Restart();
    }

    const std::string path_;
    LinePrinter* printer_;
    std::uintmax_t offset_ = 0;
    std::string tail_;     // the last bytes read, as they were
    std::string pending_;  // a last line without its end yet
    bool waiting_ = false;
};

// Never returns; it runs until the process is ended.
[[noreturn]] void Follow(const std::string& path, LinePrinter* printer) {
    Follower follower(path, printer);
    for (;;) {
        follower.Poll();
        std::this_thread::sleep_for(kFollowInterval);
    }
}

// Reads a whole log; false, with the reason, when it is no regular file or cannot be read.
bool ReadLog(const std::string& path, std::string* bytes, std::string* error) {
    const FileFacts f = Examine(path);
    if (f.kind != FileKind::kRegular || !ReadFrom(path, 0, bytes)) {
        *error = "cannot read " + path + ": it is " + KindName(f.kind);
        return false;
    }
    return true;
}

// --json and --symbolize: the log parsed, its frames resolved from the modules given.
void ListParsed(const std::string& path, const std::string& bytes, const Args& args,
                const std::set<int>& kinds) {
    // SymbolizeFrames changes this parsed log in place, so it must run before either listing.
    LogContents log = ParseLog(bytes);
    if (args.Has("--symbolize")) {
        std::vector<std::string> notes;
        SymbolizeFrames(&log, args.Value("--modules"), &notes);
        for (const std::string& n : notes) Note(n);
    }
    if (args.Has("--json"))
        ListLogJson(path, log, kinds);
    else
        ListLogLines(bytes, log, kinds);
}

// Prints a whole log, as its lines or parsed (--json, --symbolize); false, with the reason,
// when it cannot be read.
bool PrintLog(const std::string& path, const Args& args, bool parsed, const std::set<int>& kinds,
              LinePrinter* printer, std::string* error) {
    std::string bytes;
    if (!ReadLog(path, &bytes, error)) return false;
    if (parsed) {
        ListParsed(path, bytes, args, kinds);
        return true;
    }
    for (const std::string& line : SplitLines(bytes, nullptr)) printer->Line(line);
    // The same printer goes on to the next log under --all, whose first lines must not count as
    // text of this log's last message.
    printer->Restart();
    return true;
}

}  // namespace

// All options are checked before the log is looked up, so a usage error prints nothing of it.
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
               0, 1, &args, &status))
        return status;
    // True when just one of the two is given; both or neither pass.
    if (args.Has("--symbolize") != args.HasValue("--modules"))
        return UsageError(c.name, c.synopsis, "--symbolize and --modules DIR go together");
    const bool parsed = args.Has("--json") || args.Has("--symbolize");
    if (parsed && args.Has("--follow"))
        return UsageError(c.name, c.synopsis,
                          "--follow reads the log as it grows, without --json "
                          "or --symbolize");
    // Stays empty without --kind, which the printer takes as every kind.
    std::set<int> kinds;
    if (args.HasValue("--kind") && !ParseKinds(args.Value("--kind"), &kinds))
        return UsageError(
            c.name, c.synopsis,
            "not a kind: " + args.Value("--kind") + " (critical, assert, trace, notice)");
    Place place;
    if (!PlaceOf(args, 0, &place, &status)) return status;
    LinePrinter printer(kinds);
    std::string error;
    if (args.Has("--all")) {
        // The kept logs come before the current one. A failure ends the command, with the logs
        // before it already printed.
        for (const std::string& kept : KeptLogs(place))
            if (!PrintLog(kept, args, parsed, kinds, &printer, &error)) return Fail(error);
    }
    // Does not return, so the line below runs only without --follow. The follower starts at offset
    // 0 and therefore prints what the log already holds first.
    if (args.Has("--follow")) Follow(place.log, &printer);
    if (!PrintLog(place.log, args, parsed, kinds, &printer, &error)) return Fail(error);
    return kExitOk;
}

namespace {

// The entries that share one path and line; they may differ in kind.
struct Location {
    std::string path;
    long long line = 0;
    std::size_t count = 0;
    std::size_t first = 0;  // index of its first message
    std::set<int> kinds;
};

// Groups the entries, notices included, by path and line, then puts the most frequent first.
std::vector<Location> ByLocation(const LogContents& log) {
    std::map<std::pair<std::string, long long>, Location> found;
    for (std::size_t i = 0; i < log.entries.size(); ++i) {
        const LogEntry& e = log.entries[i];
        Location& l = found[{e.path, e.line}];
        // The map creates a missing location with count 0, so the old count tells a new location
        // while the same step counts the entry.
        if (l.count++ == 0) {
            l.path = e.path;
            l.line = e.line;
            l.first = i;
        }
        l.kinds.insert(e.kind);
    }
    std::vector<Location> sorted;
    for (auto& item : found) sorted.push_back(item.second);
    // Equal counts go by first appearance. No two locations share a first index, so the order is
    // fully determined although std::sort is not stable: counts 3, 7, 3 with first indexes 5, 9, 2
    // come out as 7, then the 3 from index 2, then the 3 from index 5.
    std::sort(sorted.begin(), sorted.end(), [](const Location& a, const Location& b) {
        return a.count != b.count ? a.count > b.count : a.first < b.first;
    });
    return sorted;
}

// A location's line key; none for the notices' location, which no line list names.
std::string KeyOf(const Location& l) {
    // Only a location with nothing but notices gets "-", which SummaryJson turns into null; one
    // message of another kind there is enough for a real key.
    if (l.kinds == std::set<int>{qd::kNoticeKind}) return "-";
    qd::LineKey key;
    qd::MakeLineKey(l.path.c_str(), static_cast<int>(l.line), &key);
    return key.text;
}

// Joins the labels with "+" in the order of the kind numbers, since the set is sorted.
std::string KindsOf(const Location& l) {
    std::string text;
    for (int kind : l.kinds) text += (text.empty() ? "" : "+") + std::string(KindLabel(kind));
    return text;
}

std::size_t CountOfKind(const LogContents& log, int kind) {
    return static_cast<std::size_t>(std::count_if(
        log.entries.begin(), log.entries.end(), [&](const LogEntry& e) { return e.kind == kind; }));
}

// The three kinds of message always, and the notices of unattended starts where there are any.
std::vector<int> KindsToCount(const LogContents& log) {
    std::vector<int> kinds = {KIND_CRITICAL, KIND_ASSERT, KIND_TRACE};
    if (CountOfKind(log, qd::kNoticeKind) != 0) kinds.push_back(qd::kNoticeKind);
    return kinds;
}

// First and last go by position in the list; the dates are not compared.
std::string Times(const std::vector<const LogEntry*>& messages) {
    if (messages.empty()) return "";
    return ", the first at " + messages.front()->date + " " + messages.front()->time +
           ", the last at " + messages.back()->date + " " + messages.back()->time;
}

// The first row must exist and sets the number of columns; no row may be longer, and rightAligned
// needs an entry for each column.
void PrintTable(const std::vector<std::vector<std::string>>& rows,
                const std::vector<bool>& rightAligned) {
    std::vector<std::size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string pad(width[i] - row[i].size(), ' ');
            const bool last = i + 1 == row.size();
            // A left-aligned last column gets no padding, so lines carry no trailing blanks. In a
            // column of width 5, "12" becomes three blanks and "12" when right-aligned.
            line += rightAligned[i] ? pad + row[i] : row[i] + (last ? "" : pad);
            if (!last) line += "  ";
        }
        std::printf("%s\n", line.c_str());
    }
}

// kept: how many kept logs were read before the log (--all), -1 without --all.
void SummaryText(const std::string& path, std::uintmax_t size, const LogContents& log,
                 const std::vector<Location>& locations, std::size_t top, long long kept) {
    // Empty for 0 as well as -1, so --all without kept logs reads like a plain summary.
    const std::string with =
        kept > 0 ? " and " + std::to_string(kept) + (kept == 1 ? " kept log" : " kept logs") : "";
    std::printf("Log       %s%s, %s bytes, started %s\n", path.c_str(), with.c_str(),
                std::to_string(size).c_str(),
                log.started.empty() ? "(no header)" : log.started.c_str());
    const std::vector<const LogEntry*> messages = MessagesOf(log);
    std::printf("Messages  %s%s\n", std::to_string(messages.size()).c_str(),
                Times(messages).c_str());
    if (!log.malformed.empty())
        std::printf("Malformed %s lines\n", std::to_string(log.malformed.size()).c_str());
    std::printf("\n");
    std::vector<std::vector<std::string>> kinds = {{"Kind", "Count"}};
    for (int kind : KindsToCount(log))
        kinds.push_back({KindLabel(kind), std::to_string(CountOfKind(log, kind))});
    PrintTable(kinds, {false, true});
    if (locations.empty()) return;
    std::printf("\n");
    std::vector<std::vector<std::string>> rows = {{"Count", "Kind", "Key", "Location"}};
    for (std::size_t i = 0; i < locations.size() && i < top; ++i) {
        const Location& l = locations[i];
        rows.push_back({std::to_string(l.count), KindsOf(l), KeyOf(l),
                        l.path + ", line " + std::to_string(l.line)});
    }
    PrintTable(rows, {true, false, false, false});
    if (locations.size() > top)
        std::printf("... and %s more locations (--top)\n",
                    std::to_string(locations.size() - top).c_str());
}

void SummaryJson(const std::string& path, std::uintmax_t size, const LogContents& log,
                 const std::vector<Location>& locations, std::size_t top, long long kept) {
    JsonWriter j;
    j.BeginObject();
    j.String("log", path);
    // The member is left out without --all, but written as 0 when --all found no kept logs.
    if (kept >= 0) j.Number("kept", kept);
    j.Number("size", static_cast<long long>(size));
    if (log.started.empty())
        j.Null("started");
    else
        j.String("started", log.started);
    const std::vector<const LogEntry*> messages = MessagesOf(log);
    j.Number("messages", static_cast<long long>(messages.size()));
    j.Number("malformed", static_cast<long long>(log.malformed.size()));
    if (messages.empty()) {
        j.Null("first");
        j.Null("last");
    } else {
        j.String("first", messages.front()->date + " " + messages.front()->time);
        j.String("last", messages.back()->date + " " + messages.back()->time);
    }
    j.BeginObject("kinds");
    for (int kind : KindsToCount(log))
        j.Number(KindLabel(kind), static_cast<long long>(CountOfKind(log, kind)));
    j.EndObject();
    j.BeginArray("locations");
    for (std::size_t i = 0; i < locations.size() && i < top; ++i) {
        const Location& l = locations[i];
        j.BeginObject();
        j.String("path", l.path);
        j.Number("line", l.line);
        if (KeyOf(l) == "-")
            j.Null("key");
        else
            j.String("key", KeyOf(l));
        j.Number("count", static_cast<long long>(l.count));
        j.BeginArray("kinds");
        for (int kind : l.kinds) j.String(nullptr, KindLabel(kind));
        j.EndArray();
        // l.first is an index into log.entries, so locations must come from this very log,
        // unchanged since ByLocation.
        FramesJson(j, "stack", log.entries[l.first].frames);  // of its first message
        j.EndObject();
    }
    j.EndArray();
    // The comparison guards an unsigned subtraction that would wrap when top exceeds the number of
    // locations.
    j.Number("moreLocations",
             static_cast<long long>(locations.size() > top ? locations.size() - top : 0));
    j.EndObject();
    std::fputs(j.Text().c_str(), stdout);
}

// Reads the files as one log, in their order: the messages of all, the start of the first,
// the size of all.
bool ReadLogFiles(const std::vector<std::string>& paths, LogContents* log, std::uintmax_t* size,
                  std::string* error) {
    // Stops at the first file that cannot be read, leaving the earlier ones in log and size, so
    // the caller must drop both on false.
    for (const std::string& path : paths) {
        LogContents one;
        if (!ReadLogFile(path, &one, error)) return false;
        *size += Examine(path).size;
        // A file without a start leaves the field open for the next one that has it.
        if (log->started.empty()) log->started = one.started;
        log->headerSeen = log->headerSeen || one.headerSeen;
        // Appending makes one run of indexes over all files, which ByLocation relies on to order
        // equal counts.
        log->entries.insert(log->entries.end(), one.entries.begin(), one.entries.end());
        log->malformed.insert(log->malformed.end(), one.malformed.begin(), one.malformed.end());
    }
    return true;
}

}  // namespace

int RunSummary(const Command& c, const Words& words) {
    Args args;
    int status = kExitOk;
    if (!Begin(c, words, {{"--top", true}, {"--json", false}, {"--all", false}}, 0, 1, &args,
               &status))
        return status;
    long long top = 10;
    // The lower bound of 1 also makes the later casts of top to an unsigned type harmless.
    if (args.HasValue("--top") && !ParseNumber(args.Value("--top"), 1, 1000000, &top))
        return UsageError(c.name, c.synopsis, "not a count: " + args.Value("--top"));
    Place place;
    if (!PlaceOf(args, 0, &place, &status)) return status;
    std::vector<std::string> paths;
    if (args.Has("--all")) paths = KeptLogs(place);
    // Counted before the current log is appended: two kept logs give kept 2 and three paths.
    const long long kept = args.Has("--all") ? static_cast<long long>(paths.size()) : -1;
    paths.push_back(place.log);
    LogContents log;
    // Must start at 0, because ReadLogFiles adds each file's size to it.
    std::uintmax_t size = 0;
    std::string error;
    if (!ReadLogFiles(paths, &log, &size, &error)) return Fail(error);
    const std::vector<Location> locations = ByLocation(log);
    if (args.Has("--json")) {
        SummaryJson(place.log, size, log, locations, static_cast<std::size_t>(top), kept);
    } else {
        SummaryText(place.log, size, log, locations, static_cast<std::size_t>(top), kept);
    }
    return kExitOk;
}

}  // namespace qddiag
