// The Win32 half of the file helpers: folders, trees, program copies and readers.
#include <windows.h>

#include "files.h"

namespace qdtest {

const char kPathSeparator = '\\';

std::string CreateTempDir() {
    char base[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base) return std::string();
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = std::string(base, length) + "qdtest-" +
                                      std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(InterlockedIncrement(&counter));
        if (CreateDirectoryA(candidate.c_str(), nullptr)) return candidate;
    }
    return std::string();
}

ReaderHold::ReaderHold(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    open_ = file != INVALID_HANDLE_VALUE;
    file_ = reinterpret_cast<std::intptr_t>(file);
}

ReaderHold::~ReaderHold() {
    if (open_) CloseHandle(reinterpret_cast<HANDLE>(file_));
}

bool CreateDir(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool DeleteDir(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string inner = path + "\\" + name;
            // Tests mark files read-only; such a file cannot be deleted until that is undone.
            SetFileAttributesA(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(inner);
            } else {
                DeleteFileA(inner.c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

bool CopyProgram(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// The library keeps no lock objects of a folder on Win32.

}  // namespace qdtest
