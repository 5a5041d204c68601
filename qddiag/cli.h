// The command line of qddiag: options and operands of one command, exit statuses, and the way
// messages reach the user (results on standard output, through output.h; failures, warnings and
// notes on standard error, shown there as output.h shows texts).
#ifndef QDDIAG_CLI_H
#define QDDIAG_CLI_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qddiag {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // an edit or a read that could not be done
constexpr int kExitUsage = 2;

struct OptionSpec {
    const char* name;  // "--json"
    bool takesValue;
};

struct Args {
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool Has(const char* flag) const { return flags.count(flag) != 0; }
    bool HasValue(const char* option) const { return values.count(option) != 0; }
    const std::string& Value(const char* option) const { return values.at(option); }
};

// Parses the words after the command name: "--opt", "--opt VALUE", "--opt=VALUE" and operands,
// "--" ending the options. --help is always known. False with the reason in *error.
bool ParseArgs(const std::vector<std::string>& words, const std::vector<OptionSpec>& accepted,
               Args* args, std::string* error);

// A whole number in [min, max]; false for anything else.
bool ParseNumber(const std::string& text, long long min, long long max, long long* value);

// "qddiag: <message>" on standard error; returns kExitFailed.
int Fail(const std::string& message);
// "qddiag: <error>", the command's synopsis and a pointer to its help; returns kExitUsage.
int UsageError(const std::string& command, const std::string& synopsis, const std::string& error);
// "qddiag: note: <message>" on standard error.
void Note(const std::string& message);
// "qddiag: warning: <message>" on standard error.
void Warning(const std::string& message);

}  // namespace qddiag

#endif
