// Internal to the test support: what the shared code of child.cpp needs from the platform's
// runner (process_posix.cpp or process_win32.cpp).
#ifndef QD_TESTS_SUPPORT_PROCESS_H
#define QD_TESTS_SUPPORT_PROCESS_H

#include <string>

namespace qdtest {
namespace process {

unsigned long CurrentId();
void SleepMs(int ms);
// Copies what the test program needs beside it into dir (the DLLs on Win32).
void CopyCompanions(const std::string& dir);
// Removes from this process's environment every variable whose name starts with prefix.
void UnsetVariablesStartingWith(const std::string& prefix);

}  // namespace process
}  // namespace qdtest

#endif
