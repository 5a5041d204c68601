// Counting crashes by where they happened, across logs.
#include "crash_summary.h"

#include <algorithm>
#include <cctype>

#include "formats/log_line.h"
#include "log_summary.h"

namespace qddiag {

namespace {

// The base name of a path of either platform's.
std::string BaseName(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Module names compared as Windows compares them, without regard to case: a POSIX program and
// its libraries differ in more than case.
bool SameModule(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Hex(std::uint64_t value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

}  // namespace

CrashPlace CrashPlaceOf(const LogEntry& e, bool byFunction) {
    CrashPlace p;
    p.where = "-";
    if (e.frames.empty()) return p;
    const std::string program = BaseName(e.path);
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < e.frames.size(); ++i) {
        if (SameModule(e.frames[i].module, program)) {
            chosen = i;
            break;
        }
    }
    const LogFrame& f = e.frames[chosen];
    p.frame = static_cast<int>(chosen);
    p.module = f.module;
    p.offset = f.offset;
    if (byFunction && !f.function.empty()) {
        p.function = f.function;
        p.where = f.function + " in " + f.module;
    } else {
        p.where = f.module + "+" + Hex(f.offset);
    }
    return p;
}

void CrashSummaryBuilder::Add(const LogEntry& e, const std::string& log) {
    if (e.kind != qd::kCrashKind) return;
    ++crashes_;
    const CrashPlace place = CrashPlaceOf(e, byFunction_);
    auto found = index_.find(place.where);
    if (found == index_.end()) {
        found = index_.emplace(place.where, places_.size()).first;
        places_.emplace_back();
        places_.back().place = place;
        places_.back().order = places_.size();
    }
    CrashSummary& c = places_[found->second];
    ++c.count;
    if (c.currentLog != log_) {
        if (c.logs++ == 0 || TimeOrder(e.Time()) < TimeOrder(c.firstTime)) {
            c.firstTime = e.Time();
            c.firstText.assign(e.text, 0, kSummaryTextLength);
            c.program = e.path;
            c.firstLog = log;
            c.firstLineNumber = e.lineNumber;
            c.firstFrames = e.frames;
        }
        c.currentLog = log_;
    }
    c.currentLast = e.Time();
}

void CrashSummaryBuilder::EndLog() {
    for (CrashSummary& c : places_) {
        if (c.currentLog != log_) continue;
        if (c.lastTime.empty() || TimeOrder(c.currentLast) >= TimeOrder(c.lastTime))
            c.lastTime = c.currentLast;
    }
}

std::vector<const CrashSummary*> CrashSummaryBuilder::Sorted() const {
    std::vector<const CrashSummary*> sorted;
    for (const CrashSummary& c : places_) sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(), [](const CrashSummary* a, const CrashSummary* b) {
        return a->count != b->count ? a->count > b->count : a->order < b->order;
    });
    return sorted;
}

}  // namespace qddiag
