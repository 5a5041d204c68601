// The parsed log printed as lines or as JSON.
#include "log_listing.h"

#include <cstdio>
#include <map>

#include "json.h"
#include "log_frames.h"

namespace qddiag {

namespace {

bool Wanted(const std::set<int>& kinds, int kind) {
    return kinds.empty() || kinds.count(kind) != 0;
}

}  // namespace

void ListLogLines(const std::string& text, const LogContents& log, const std::set<int>& kinds) {
    // What each line of the file becomes: kept, left out, or written anew.
    std::map<std::size_t, const LogEntry*> owner;
    std::map<std::size_t, std::string> rewritten;
    for (const LogEntry& e : log.entries) {
        const std::size_t first = e.lineNumber;
        for (std::size_t i = 0; i < e.lines.size(); ++i) owner[first + i] = &e;
        const std::size_t framesAt = first + e.lines.size() - e.frames.size();
        for (std::size_t i = 0; i < e.frames.size(); ++i)
            if (e.frames[i].symbolized) rewritten[framesAt + i] = FrameLineText(e.frames[i]);
    }
    const std::vector<std::string> lines = SplitLines(text, nullptr);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const auto o = owner.find(number);
        if (o == owner.end() ? !kinds.empty() : !Wanted(kinds, o->second->kind)) continue;
        const auto r = rewritten.find(number);
        std::printf("%s\n", (r != rewritten.end() ? r->second : lines[i]).c_str());
    }
}

void ListLogJson(const std::string& path, const LogContents& log, const std::set<int>& kinds) {
    JsonWriter j;
    j.BeginObject();
    j.String("log", path);
    j.BeginArray("messages");
    for (const LogEntry& e : log.entries) {
        if (!Wanted(kinds, e.kind)) continue;
        j.BeginObject();
        j.Number("lineNumber", static_cast<long long>(e.lineNumber));
        j.String("date", e.date);
        j.String("time", e.time);
        j.String("kind", e.kindWord);
        j.Number("counter", e.counter);
        j.String("path", e.path);
        j.Number("line", e.line);
        if (e.hasText)
            j.String("text", e.text);
        else
            j.Null("text");
        FramesJson(j, "frames", e.frames);
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
    std::fputs(j.Text().c_str(), stdout);
}

}  // namespace qddiag
