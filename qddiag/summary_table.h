// The summary's tables as text: columns as wide as their widest cell, the table of locations
// that qddiag summary and qddiag check print, each location with its count, kinds, key, first and
// last time and the first line of its first message, and the table of crashes by where they
// happened.
#ifndef QDDIAG_SUMMARY_TABLE_H
#define QDDIAG_SUMMARY_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

#include "crash_summary.h"
#include "log_summary.h"

namespace qddiag {

// Rows of cells, each column as wide as its widest cell; the width counts bytes, so a cell of
// multi-byte characters is padded as its bytes are.
void PrintTable(const std::vector<std::vector<std::string>>& rows,
                const std::vector<bool>& rightAligned);

// The first top of the locations as a table under its head; with merged, a column says in how
// many of the logs each occurs. Then a line for the locations left out, if any.
void PrintLocationTable(const std::vector<const LocationSummary*>& locations, bool merged,
                        std::size_t top);

// The first top of the places of crashes as a table under its head, as the locations' table is.
void PrintCrashTable(const std::vector<const CrashSummary*>& crashes, bool merged, std::size_t top);

// The kinds of a location's messages, joined by '+'.
std::string KindsOf(const LocationSummary& location);

}  // namespace qddiag

#endif
