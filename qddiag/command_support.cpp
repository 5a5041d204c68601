// Parsing, help and the place, shared by every command.
#include "command_support.h"

#include <cstdio>

namespace qddiag {

bool Begin(const Command& c, const Words& words, const std::vector<OptionSpec>& accepted,
           std::size_t minOperands, std::size_t maxOperands, Args* args, int* status) {
    std::string error;
    if (!ParseArgs(words, accepted, args, &error)) {
        *status = UsageError(c.name, c.synopsis, error);
        return false;
    }
    if (args->Has("--help")) {
        *status = PrintHelp(c);
        return false;
    }
    if (args->operands.size() < minOperands) {
        *status = UsageError(c.name, c.synopsis, "too few operands");
        return false;
    }
    if (args->operands.size() > maxOperands) {
        *status = UsageError(c.name, c.synopsis, "unexpected operand " + args->operands.back());
        return false;
    }
    return true;
}

bool PlaceOf(const Args& args, std::size_t index, Place* place, int* status) {
    const std::string given = index < args.operands.size() ? args.operands[index] : "";
    std::string error;
    if (!ResolvePlace(given, place, &error)) {
        *status = Fail(error);
        return false;
    }
    if (!place->note.empty()) Note(place->note);
    return true;
}

}  // namespace qddiag
