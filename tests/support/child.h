// Test support: every case that needs a fresh process-wide state runs in a child process, started
// from a copy of the test program placed in a fresh temporary directory, so that the profile
// and the log derive from that directory exactly as they would for a real application.
#ifndef QD_TESTS_SUPPORT_CHILD_H
#define QD_TESTS_SUPPORT_CHILD_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdtest {

// True inside the child that runs a case.
bool InChild();
// The directory of the running executable, with a trailing separator.
std::string ExeDir();
std::string ExePath();
// A fresh, empty directory under the test temporary root.
std::string FreshDir(const std::string& tag);
// Copies (or links) the running test program into dir; returns the new path.
std::string PlaceSelf(const std::string& dir);
// Runs a program and returns its exit status (-1 when it could not run; 128 + n for signal n).
int Run(const std::string& exe, const std::vector<std::string>& args);
// Runs the current test case again in a child placed in a fresh directory; returns its status.
int RunCurrentTestInChild();

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);
bool CreateDir(const std::string& path);
bool DeleteDir(const std::string& path);

// Removes the shared memory lock objects that the library made for the folder dir (the log
// guard's and the profile lock's, for every user); nothing on Win32. The directories made by
// FreshDir are cleaned so when the test program ends.
void RemoveLockObjects(const std::string& dir);

// Loads a module by path, and finds one of its exports (null when missing).
void* LoadModule(const std::string& path);
void* ModuleSymbol(void* module, const char* name);

// Lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& text);

}  // namespace qdtest

// Runs the rest of the test body in a child in a fresh directory; the parent checks the exit
// status. Use as the first statement of a TEST.
#define QD_IN_CHILD_EXPECT_STATUS(status)                           \
    do {                                                            \
        if (!::qdtest::InChild()) {                                 \
            EXPECT_EQ(::qdtest::RunCurrentTestInChild(), (status)); \
            return;                                                 \
        }                                                           \
    } while (0)
#define QD_IN_CHILD() QD_IN_CHILD_EXPECT_STATUS(0)

#endif
