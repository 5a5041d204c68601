// The logs a reading command (log, summary) is given: each operand a program or a folder, whose
// log QDDIAGNOSTIC.TXT is meant, or a log file itself (a tester's log sent from another machine,
// under any name); no operand means the current folder's log.
#ifndef QDDIAG_LOG_INPUTS_H
#define QDDIAG_LOG_INPUTS_H

#include <string>
#include <vector>

namespace qddiag {

// The paths of the logs the operands name, in their order; false with the reason when an
// operand names nothing. How a program's folder was found is said as a note. withKept: a
// program's or folder's kept logs (DIAGNOSTIC_LOG_KEEP) come before its log, the oldest first.
bool ResolveLogInputs(const std::vector<std::string>& operands, bool withKept,
                      std::vector<std::string>* logs, std::string* error);

}  // namespace qddiag

#endif
