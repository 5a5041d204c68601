// TempDir: a fresh, empty directory for one test case, removed with its files afterwards.
#ifndef QD_TESTS_WIN32_TEMP_DIR_H
#define QD_TESTS_WIN32_TEMP_DIR_H

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qdtest {

class TempDir {
public:
    TempDir() {
        char base[MAX_PATH];
        DWORD length = GetTempPathA(sizeof base, base);
        static LONG counter = 0;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::string candidate = std::string(base, length) + "qdtest-" +
                                    std::to_string(GetCurrentProcessId()) + "-" +
                                    std::to_string(InterlockedIncrement(&counter));
            if (CreateDirectoryA(candidate.c_str(), nullptr)) {
                path_ = candidate;
            }
        }
    }
    ~TempDir() {
        if (path_.empty()) {
            return;
        }
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    std::string file = path_ + "\\" + entry.cFileName;
                    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileA(file.c_str());
                }
            } while (FindNextFileA(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryA(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void Write(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

private:
    std::string path_;
};

}  // namespace qdtest

#endif
