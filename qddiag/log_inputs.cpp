// Telling a program from a log: a file that opens as an executable (ELF, PE or a script) is a
// program, whose folder's log is meant; any other file is a log. A log that the library wrote
// starts with its header or a dated line, which no executable does. A log that is the null
// device reads as an empty one, and a note says so, so that an empty result puzzles nobody.
#include "log_inputs.h"

#include <filesystem>
#include <system_error>

#include "cli.h"
#include "input_file.h"
#include "place.h"

namespace fs = std::filesystem;

namespace qddiag {

namespace {

bool IsProgram(const std::string& path) {
    InputFile file;
    std::string error;
    char head[4] = {0, 0, 0, 0};
    if (!file.Open(path, &error) || file.ReadAt(0, head, sizeof head, &error) < 2) return false;
    const std::string_view h(head, sizeof head);
    return h.substr(0, 4) ==
               "\x7f"
               "ELF" ||
           h.substr(0, 2) == "MZ" || h.substr(0, 2) == "#!";
}

void Take(const std::string& log, std::vector<std::string>* logs) {
    if (Examine(log).kind == FileKind::kNullDevice)
        Note(log +
             " is the null device: every line written to it is discarded, and it reads as "
             "an empty log");
    logs->push_back(log);
}

}  // namespace

bool ResolveLogInputs(const std::vector<std::string>& operands, bool withKept,
                      std::vector<std::string>* logs, std::string* error) {
    std::vector<std::string> given = operands;
    if (given.empty()) given.push_back("");
    for (const std::string& operand : given) {
        std::error_code ec;
        const fs::file_status status = fs::status(operand.empty() ? "." : operand, ec);
        if (!operand.empty() && fs::exists(status) && !fs::is_directory(status) &&
            !IsProgram(operand)) {
            Take(operand, logs);
            continue;
        }
        Place place;
        if (!ResolvePlace(operand, &place, error)) {
            *error = "no such program, folder or log: " + operand;
            return false;
        }
        if (!place.note.empty()) Note(place.note);
        if (withKept)
            for (const std::string& kept : KeptLogs(place)) logs->push_back(kept);
        Take(place.log, logs);
    }
    return true;
}

}  // namespace qddiag
