// The log on a disk that fills up in the middle of a line, under wine on a small tmpfs that
// small_disk.sh mounts for the case (QD_SMALL_DISK names its folder): every line the disk cut
// is taken back, so the log holds whole lines only, and once there is room again the next line
// starts on a line of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "platform/platform.h"

namespace pf = qd::platform;

namespace {

bool Append(const std::string& path, const std::string& text) {
    return pf::LogFileAppend(path.c_str(), text.data(), text.size(), 0);
}

// Takes every free block of the disk with the file open at filler.
void FillDisk(HANDLE filler) {
    const std::string chunk(512, 'f');
    DWORD written = 0;
    while (WriteFile(filler, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
           written == chunk.size()) {
    }
}

// Gives the blocks back. The file is emptied rather than deleted: wine's server deletes by
// the name it resolved, which on the driver's disk is the name inside its mount namespace.
bool MakeRoom(HANDLE filler) {
    LARGE_INTEGER start = {};
    return SetFilePointerEx(filler, start, nullptr, FILE_BEGIN) && SetEndOfFile(filler);
}

// The lines of the log that are not one of the whole lines written.
std::vector<std::string> BrokenLines(const std::string& log, const std::string& line) {
    std::vector<std::string> broken;
    const std::string text = qdtest::ReadFile(log);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        const std::string one = text.substr(at, end == std::string::npos ? end : end - at);
        if (end == std::string::npos || (one != line && one != "before" && one != "after"))
            broken.push_back(one);
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return broken;
}

TEST(Win32SmallDisk, ALineCutByAFullDiskIsTakenBack) {
    const char* disk = std::getenv("QD_SMALL_DISK");
    if (disk == nullptr) GTEST_SKIP() << "run by small_disk.sh, which mounts the small disk";
    const std::string log = std::string(disk) + "\\QDDIAGNOSTIC.TXT";
    HANDLE filler = CreateFileA((std::string(disk) + "\\filler").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(filler, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Append(log, "before\r\n"));
    FillDisk(filler);
    // The log's last block keeps some room: lines run into the end of the disk.
    const std::string line = "a line that runs into the end of the disk, " + std::string(40, 'x');
    for (int i = 0; i < 200; ++i) Append(log, line + "\r\n");
    EXPECT_EQ(BrokenLines(log, line), std::vector<std::string>{}) << "a line cut by the disk";
    ASSERT_TRUE(MakeRoom(filler));
    CloseHandle(filler);
    ASSERT_TRUE(Append(log, "after\r\n"));
    EXPECT_EQ(BrokenLines(log, line), std::vector<std::string>{});
    const std::string text = qdtest::ReadFile(log);
    EXPECT_EQ(text.substr(text.size() - 7), "after\r\n");
    EXPECT_NE(text.find(line), std::string::npos) << "the disk took no line whole";
}

}  // namespace
