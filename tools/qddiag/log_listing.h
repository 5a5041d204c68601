// qddiag log, once the log is parsed: its lines again, with the frames that --symbolize
// resolved written anew, or (--json) its messages with their fields and frames.
#ifndef QDDIAG_LOG_LISTING_H
#define QDDIAG_LOG_LISTING_H

#include <set>
#include <string>

#include "log_file.h"

namespace qddiag {

// Prints the log's lines (the messages of kinds only, when kinds is not empty, each with the
// lines of its text and its frames); frames marked symbolized are written from their fields.
void ListLogLines(const std::string& text, const LogContents& log, const std::set<int>& kinds);

// Prints {"log": path, "messages": [...]} with the messages of kinds (all when empty).
void ListLogJson(const std::string& path, const LogContents& log, const std::set<int>& kinds);

}  // namespace qddiag

#endif
