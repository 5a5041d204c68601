// Counting messages by location across logs, and ordering times.
#include "log_summary.h"

#include <algorithm>
#include <cctype>

#include "filters/line_list.h"
#include "formats/log_line.h"

namespace qddiag {

namespace {

// The earlier (or the later) of two times; an empty one counts as none.
void KeepEarlier(std::string* kept, const std::string& time) {
    if (kept->empty() || (!time.empty() && TimeOrder(time) < TimeOrder(*kept))) *kept = time;
}
void KeepLater(std::string* kept, const std::string& time) {
    if (kept->empty() || (!time.empty() && TimeOrder(time) >= TimeOrder(*kept))) *kept = time;
}

void TakeFirstMessage(const LogEntry& e, const std::string& log, LocationSummary* l) {
    l->firstTime = e.Time();
    l->firstKind = e.kind;
    l->firstHasText = e.hasText;
    l->firstText.assign(e.text, 0, kSummaryTextLength);
    l->firstTextCut = e.textCut || e.text.size() > kSummaryTextLength;
    l->firstLog = log;
    l->firstLineNumber = e.lineNumber;
    l->firstFrames = e.frames;
}

}  // namespace

std::uint64_t TimeOrder(const std::string& t) {
    // MM/DD/YY HH:MM:SS
    static const int kAt[] = {6, 0, 3, 9, 12, 15};
    if (t.size() != 17) return 0;
    std::uint64_t order = 0;
    for (int i = 0; i < 6; ++i) {
        const char a = t[static_cast<std::size_t>(kAt[i])];
        const char b = t[static_cast<std::size_t>(kAt[i]) + 1];
        if (!std::isdigit(static_cast<unsigned char>(a)) ||
            !std::isdigit(static_cast<unsigned char>(b)))
            return 0;
        int value = (a - '0') * 10 + (b - '0');
        if (i == 0) value += value < 70 ? 2000 : 1900;
        order = order * (i == 0 ? 1 : 100) + static_cast<std::uint64_t>(value);
    }
    return order;
}

std::string KeyOf(const LocationSummary& l) {
    if (l.kinds.count(qd::kNoticeKind) != 0) return "";
    qd::LineKey key;
    qd::MakeLineKey(l.path.c_str(), static_cast<int>(l.line), &key);
    return key.text;
}

void SummaryBuilder::BeginLog() { ++log_; }

void SummaryBuilder::Add(const LogEntry& e, const std::string& log) {
    if (e.kind == qd::kCrashKind) return;
    key_.assign(e.path);
    key_ += '\0';
    key_ += std::to_string(e.line);
    if (e.kind == qd::kNoticeKind) key_.append("\0N", 2);
    auto found = index_.find(key_);
    if (found == index_.end()) {
        found = index_.emplace(key_, locations_.size()).first;
        locations_.emplace_back();
        LocationSummary& l = locations_.back();
        l.path = e.path;
        l.line = e.line;
        l.order = locations_.size();
    }
    LocationSummary& l = locations_[found->second];
    ++l.count;
    l.kinds.insert(e.kind);
    if (l.currentLog != log_) {
        // Its first message in this log: the location's first when it is the earliest yet.
        if (l.logs++ == 0 || TimeOrder(e.Time()) < TimeOrder(l.firstTime))
            TakeFirstMessage(e, log, &l);
        l.currentLog = log_;
    }
    l.currentLast = e.Time();
}

void SummaryBuilder::EndLog(const LogTotals& totals) {
    for (LocationSummary& l : locations_)
        if (l.currentLog == log_) KeepLater(&l.lastTime, l.currentLast);
    logs_.push_back(totals);
    messages_ += totals.messages;
    malformed_ += totals.malformed;
    cutLines_ += totals.cutLines;
    for (int kind = 0; kind < qd::kLineKinds; ++kind) byKind_[kind] += totals.byKind[kind];
    if (totals.messages != 0) {
        KeepEarlier(&first_, totals.first);
        KeepLater(&last_, totals.last);
    }
}

std::vector<const LocationSummary*> SummaryBuilder::Sorted(bool notices) const {
    std::vector<const LocationSummary*> sorted;
    for (const LocationSummary& l : locations_)
        if ((l.kinds.count(qd::kNoticeKind) != 0) == notices) sorted.push_back(&l);
    std::sort(sorted.begin(), sorted.end(), [](const LocationSummary* a, const LocationSummary* b) {
        return a->count != b->count ? a->count > b->count : a->order < b->order;
    });
    return sorted;
}

}  // namespace qddiag
