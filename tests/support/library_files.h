// Test support: the files the library keeps beside the program that uses it, as every runner
// names and prepares them.
#ifndef QD_TESTS_SUPPORT_LIBRARY_FILES_H
#define QD_TESTS_SUPPORT_LIBRARY_FILES_H

#include <string>
#include <vector>

namespace qdtest {

constexpr char kIniFile[] = "QDDIAGNOSTIC.INI";
constexpr char kLogFile[] = "QDDIAGNOSTIC.TXT";

// A profile whose options section holds these lines, with CR LF line ends.
inline std::string ProfileText(const std::vector<std::string>& options) {
    std::string text = "[DIAGNOSTIC_OPTIONS]\r\n";
    for (const std::string& o : options) text += o + "\r\n";
    return text;
}

}  // namespace qdtest

#endif
