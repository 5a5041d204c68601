// Helpers of the POSIX backend tests: a fresh temporary directory per case, child processes,
// whole-file reads and writes.
#ifndef QD_TESTS_POSIX_SUPPORT_H
#define QD_TESTS_POSIX_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qdtest {

// Each case gets its own empty directory, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

// Runs body in a forked child that exits with body's result; returns the wait status.
int RunInChild(const std::function<int()>& body);
// The same, with the child's standard error captured in *err.
int RunInChildCapturingStderr(const std::function<int()>& body, std::string* err);
// Status of a child that exited normally with code.
bool ExitedWith(int status, int code);

// Runs body in a child without root's privileges (as nobody when the tests run as root), for
// checks of permissions that root would ignore.
int RunUnprivileged(const std::function<int()>& body);

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& content);

// Reads from fd until needle has appeared count times, or gives up after seconds.
bool ReadUntil(int fd, const std::string& needle, int count, std::string* seen, int seconds = 20);

}  // namespace qdtest

#endif
