// Parsing one command's words and reporting to the user.
#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "output.h"

namespace qddiag {

namespace {

const OptionSpec* Find(const std::vector<OptionSpec>& accepted, const std::string& name) {
    for (const OptionSpec& o : accepted)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

bool ParseArgs(const std::vector<std::string>& words, const std::vector<OptionSpec>& accepted,
               Args* args, std::string* error) {
    bool options = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!options || w.size() < 2 || w[0] != '-' || (w[1] != '-' && w != "-h")) {
            args->operands.push_back(w);
            continue;
        }
        if (w == "--") {
            options = false;
            continue;
        }
        if (w == "--help" || w == "-h") {
            args->flags.insert("--help");
            continue;
        }
        const std::size_t eq = w.find('=');
        const std::string name = w.substr(0, eq);
        const OptionSpec* o = Find(accepted, name);
        if (o == nullptr) {
            *error = "unknown option " + name;
            return false;
        }
        if (!o->takesValue) {
            if (eq != std::string::npos) {
                *error = name + " takes no value";
                return false;
            }
            args->flags.insert(name);
        } else if (eq != std::string::npos) {
            args->values[name] = w.substr(eq + 1);
        } else if (i + 1 < words.size()) {
            args->values[name] = words[++i];
        } else {
            *error = name + " needs a value";
            return false;
        }
    }
    return true;
}

bool ParseNumber(const std::string& text, long long min, long long max, long long* value) {
    if (text.empty()) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v < min || v > max) return false;
    *value = v;
    return true;
}

int Fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "qddiag: %s\n", ShownOnStderr(message).c_str());
    return kExitFailed;
}

int UsageError(const std::string& command, const std::string& synopsis, const std::string& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "qddiag: %s\nusage: %s\nTry 'qddiag %s--help'.\n",
                 ShownOnStderr(error).c_str(), synopsis.c_str(),
                 command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

void Note(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "qddiag: note: %s\n", ShownOnStderr(message).c_str());
}

void Warning(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "qddiag: warning: %s\n", ShownOnStderr(message).c_str());
}

}  // namespace qddiag
