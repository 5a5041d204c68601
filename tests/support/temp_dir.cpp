// The temporary folder of a test case, on the file helpers of the platform.
#include "temp_dir.h"

#include "files.h"

namespace qdtest {

TempDir::TempDir() : path_(CreateTempDir()) {}

TempDir::~TempDir() {
    if (ok()) RemoveTree(path_);
}

std::string TempDir::File(const std::string& name) const { return path_ + kPathSeparator + name; }

void TempDirTest::SetUp() {
    dir_.reset(new TempDir);
    ASSERT_TRUE(dir_->ok()) << "no temporary folder could be made";
}

void TempDirTest::TearDown() { dir_.reset(); }

}  // namespace qdtest
