// Log file operations of the POSIX backend beyond the common contract (tests/contract): the
// permissions of a new log, and a log file others planted: FIFOs, folders and sockets (the
// link rule has its own table in shared_folder_test.cpp).
#include "files.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qd {
namespace platform {
namespace {

class LogFile : public qdtest::TempDirTest {};

TEST_F(LogFile, NewFileHonoursTheUmask) {
    mode_t old = umask(027);
    const bool made = LogFileAppend(Path("new.txt").c_str(), "x\n", 2, 0);
    umask(old);
    ASSERT_TRUE(made);
    struct stat st;
    ASSERT_EQ(stat(Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Something other than a regular file or a link planted under the log's name: it is refused as
// a file we may not write, and nothing is written through it, truncated, created or waited for.
struct Planted {
    const char* what;
    void (*plant)(const std::string& log, const std::string& target);
    int error;  // the reason the failure gives
};

void PlantFifo(const std::string& log, const std::string&) {
    ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
}
void PlantFolder(const std::string& log, const std::string&) {
    ASSERT_EQ(mkdir(log.c_str(), 0777), 0);
}
void PlantSocket(const std::string& log, const std::string&) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(log.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, log.c_str(), log.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

const Planted kPlanted[] = {
    {"a FIFO nobody reads", &PlantFifo, ENXIO},
    {"a folder", &PlantFolder, EISDIR},
    {"a socket", &PlantSocket, ENXIO},
};

TEST_F(LogFile, APlantedFifoFolderOrSocketIsRefusedAndNeverWrittenThrough) {
    for (const Planted& p : kPlanted) {
        SCOPED_TRACE(p.what);
        const std::string log = Path("QDDIAGNOSTIC.TXT"), target = Path("precious");
        qdtest::WriteFile(target, "precious\n");
        p.plant(log, target);
        for (int round = 0; round < 2; ++round) {
            errno = 0;
            EXPECT_FALSE(LogFileStart(log.c_str(), "header\n", 7));
            EXPECT_EQ(LastError(), static_cast<unsigned long>(p.error));
            errno = 0;
            EXPECT_FALSE(LogFileAppend(log.c_str(), "line\n", 5, 0));
            EXPECT_EQ(LastError(), static_cast<unsigned long>(p.error));
        }
        EXPECT_EQ(qdtest::ReadFile(target), "precious\n");
        EXPECT_NE(access((target + ".new").c_str(), F_OK), 0);
        if (p.plant == &PlantFolder) {
            rmdir(log.c_str());
        } else {
            unlink(log.c_str());
        }
    }
}

// A FIFO with a reader opens without waiting, and is refused once it shows what it is: the
// reader gets nothing and no line ever meets a closed pipe (SIGPIPE would end this process).
TEST_F(LogFile, AFifoWithAReaderGetsNothingAndRaisesNoSignal) {
    const std::string log = Path("QDDIAGNOSTIC.TXT");
    ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
    for (int round = 0; round < 50; ++round) {
        const int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        errno = 0;
        EXPECT_FALSE(round % 2 == 0 ? LogFileStart(log.c_str(), "header\n", 7)
                                    : LogFileAppend(log.c_str(), "line\n", 5, 0));
        EXPECT_EQ(LastError(), static_cast<unsigned long>(EACCES));
        char c;
        EXPECT_EQ(read(reader, &c, 1), 0) << "the writer is gone and wrote nothing";
        close(reader);
    }
}

}  // namespace
}  // namespace platform
}  // namespace qd
