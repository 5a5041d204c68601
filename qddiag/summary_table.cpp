// The summary's tables printed as text.
#include "summary_table.h"

#include <algorithm>

#include "output.h"

namespace qddiag {

namespace {

// A text in one cell of a table: its first line, " ..." where more of it follows.
std::string FirstLine(const std::string& text, bool cut) {
    const std::size_t lf = text.find('\n');
    std::string shown = Shown(text.substr(0, lf));
    if (lf != std::string::npos || cut) shown += " ...";
    return shown;
}

std::string Cell(const LocationSummary& l) {
    return l.firstHasText ? FirstLine(l.firstText, l.firstTextCut) : "-";
}

// A table's rows without its second column (how many logs) where only one log was read.
void PrintMaybeMerged(std::vector<std::vector<std::string>> rows, std::vector<bool> right,
                      bool merged) {
    if (!merged) {
        for (auto& row : rows) row.erase(row.begin() + 1);
        right.erase(right.begin() + 1);
    }
    PrintTable(rows, right);
}

}  // namespace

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
            line += rightAligned[i] ? pad + row[i] : row[i] + (last ? "" : pad);
            if (!last) line += "  ";
        }
        PrintLine(line);
    }
}

void PrintCrashTable(const std::vector<const CrashSummary*>& crashes, bool merged,
                     std::size_t top) {
    std::vector<std::vector<std::string>> rows = {
        {"Crashes", "Logs", "Where", "First", "Last", "What happened first"}};
    for (std::size_t i = 0; i < crashes.size() && i < top; ++i) {
        const CrashSummary& c = *crashes[i];
        rows.push_back({std::to_string(c.count), std::to_string(c.logs), Shown(c.place.where),
                        c.firstTime, c.lastTime, FirstLine(c.firstText, false)});
    }
    PrintMaybeMerged(rows, {true, true, false, false, false, false}, merged);
    if (crashes.size() > top)
        PrintLine("... and " + std::to_string(crashes.size() - top) + " more places (--top)");
}

std::string KindsOf(const LocationSummary& l) {
    std::string text;
    for (int kind : l.kinds) text += (text.empty() ? "" : "+") + std::string(KindLabel(kind));
    return text;
}

void PrintLocationTable(const std::vector<const LocationSummary*>& locations, bool merged,
                        std::size_t top) {
    std::vector<std::string> head = {"Count",    "Logs",  "Kind", "Key",
                                     "Location", "First", "Last", "First message"};
    std::vector<bool> right = {true, true, false, false, false, false, false, false};
    if (!merged) {
        head.erase(head.begin() + 1);
        right.erase(right.begin() + 1);
    }
    std::vector<std::vector<std::string>> rows = {head};
    for (std::size_t i = 0; i < locations.size() && i < top; ++i) {
        const LocationSummary& l = *locations[i];
        const std::string key = KeyOf(l);
        std::vector<std::string> row = {std::to_string(l.count),
                                        std::to_string(l.logs),
                                        KindsOf(l),
                                        key.empty() ? "-" : Shown(key),
                                        Shown(l.path) + ", line " + std::to_string(l.line),
                                        l.firstTime,
                                        l.lastTime,
                                        Cell(l)};
        if (!merged) row.erase(row.begin() + 1);
        rows.push_back(row);
    }
    PrintTable(rows, right);
    if (locations.size() > top)
        PrintLine("... and " + std::to_string(locations.size() - top) + " more locations (--top)");
}

}  // namespace qddiag
