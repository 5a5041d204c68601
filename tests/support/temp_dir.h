// Test support: a fresh, empty folder for one test case, removed with everything in it
// afterwards; as an object (TempDir) or as the fixture of a case (TempDirTest).
#ifndef QD_TESTS_SUPPORT_TEMP_DIR_H
#define QD_TESTS_SUPPORT_TEMP_DIR_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qdtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    // The folder, without a trailing separator.
    const std::string& path() const { return path_; }
    // A name inside the folder.
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// Each case of the fixture gets its own TempDir, made in SetUp and removed in TearDown.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return dir_->File(name); }
    const std::string& Dir() const { return dir_->path(); }

private:
    std::unique_ptr<TempDir> dir_;
};

}  // namespace qdtest

#endif
