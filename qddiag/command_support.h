// What every command does first: its words parsed, --help answered, the operands counted and
// the program or folder found.
#ifndef QDDIAG_COMMAND_SUPPORT_H
#define QDDIAG_COMMAND_SUPPORT_H

#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "place.h"

namespace qddiag {

// The most operands a command may take when it takes a list of them.
constexpr std::size_t kManyOperands = static_cast<std::size_t>(-1);

// Parses the words; false with *status set when the command is done already (its --help was
// printed) or on a usage error (too few or too many operands, an unknown option).
bool Begin(const Command& command, const Words& words, const std::vector<OptionSpec>& accepted,
           std::size_t minOperands, std::size_t maxOperands, Args* args, int* status);

// The place named by the operand at index, the current folder when there is none.
bool PlaceOf(const Args& args, std::size_t index, Place* place, int* status);

}  // namespace qddiag

#endif
