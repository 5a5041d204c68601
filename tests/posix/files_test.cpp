// Log file operations of the POSIX backend beyond the common contract (tests/contract): the
// permissions of a new log.
#include "platform/platform.h"
#include "temp_dir.h"

#include <sys/stat.h>

namespace qd {
namespace platform {
namespace {

class LogFile : public qdtest::TempDirTest {};

TEST_F(LogFile, NewFileHonoursTheUmask) {
    mode_t old = umask(027);
    FileHandle f = FileOpenForLog(Path("new.txt").c_str(), false);
    umask(old);
    ASSERT_NE(f, kNoFile);
    FileClose(f);
    struct stat st;
    ASSERT_EQ(stat(Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace platform
}  // namespace qd
