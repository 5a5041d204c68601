// Profile and initialisation of the library for the bench cases.
#include "library_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "QDDebugApi.h"

namespace qdbench {

namespace {

// Cuts the program's own name off its path but keeps the slash, so callers can append a file name
// directly: /tmp/a/qd_bench gives /tmp/a/. The link is read rather than argv[0] or the working
// directory, so the result does not depend on how or from where the program was started.
std::string Directory() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "./";
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string path(exe, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

bool WriteProfile(const std::vector<std::string>& entries) {
    std::ofstream out(InDirectory("QDDIAGNOSTIC.INI"), std::ios::binary | std::ios::trunc);
    out << "[DIAGNOSTIC_OPTIONS]\r\n";
    for (const std::string& e : entries) out << e << "\r\n";
    // Flushing before the test lets an error in the buffered write show in the result; an unopened
    // file also gives false.
    return static_cast<bool>(out.flush());
}

}  // namespace

std::string InDirectory(const char* name) { return Directory() + name; }

std::string PeerFile(const char* name) {
    const std::string folder = Directory() + "peers";
    // The result is ignored because the folder already exists from the second call on.
    mkdir(folder.c_str(), 0755);
    return folder + "/" + name;
}

std::vector<std::string> LogModeProfile(const std::vector<std::string>& extra) {
    std::vector<std::string> entries = {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

bool StartLibrary(const std::vector<std::string>& entries, bool enabled, std::string* why) {
    if (!WriteProfile(entries)) {
        *why = "cannot write the profile beside the bench program";
        return false;
    }
    // The profile must be on disk by now, since initialisation reads it.
    if (!QDDebugInit(true)) {
        *why = "QDDebugInit failed";
        return false;
    }
    const char* log = QDDebugGetLogFileName();
    if (log == nullptr || InDirectory("QDDIAGNOSTIC.TXT") != log) {
        *why = "the log is not beside the bench program";
        return false;
    }
    if (g_bQDDebugEnable != enabled || QDDebugGetAssertMode() != MODE_LOG) {
        *why = "the profile's enable flag or mode did not take";
        return false;
    }
    return true;
}

std::vector<std::string> LogMessageLines() {
    std::ifstream in(InDirectory("QDDIAGNOSTIC.TXT"), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    // The condition does the work: it drops up to three header lines and stops early in a shorter
    // file.
    for (int header = 0; header < 3 && std::getline(in, line); ++header) {
    }
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace qdbench
