// Finding the folder of a program the way the library does, and examining files with the
// standard library only, so that the same code runs on POSIX and on Win32.
#include "place.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/kept_logs.h"
#include "profile/profile_template.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace qddiag {

namespace {

std::string WithSeparator(const fs::path& dir) {
    std::string text = dir.string();
    const char separator = static_cast<char>(fs::path::preferred_separator);
    if (text.empty() || (text.back() != separator && text.back() != '/')) text += separator;
    return text;
}

// The library takes its folder from the executable's path as the system reports it: on POSIX
// the path with every link resolved (/proc/self/exe), on Win32 the path the program was started
// by, made absolute.
fs::path LibraryView(const fs::path& given, std::error_code& error) {
#ifdef _WIN32
    return fs::absolute(given, error);
#else
    return fs::weakly_canonical(fs::absolute(given, error), error);
#endif
}

std::string ErrnoText(int code) { return code != 0 ? std::strerror(code) : "unknown error"; }

}  // namespace

bool ResolvePlace(const std::string& given, Place* place, std::string* error) {
    const fs::path asGiven = given.empty() ? fs::path(".") : fs::path(given);
    std::error_code ec;
    const fs::file_status status = fs::status(asGiven, ec);
    if (ec || !fs::exists(status)) {
        *error = "no such program or folder: " + asGiven.string();
        return false;
    }
    const fs::path resolved = LibraryView(asGiven, ec);
    if (ec) {
        *error = "cannot resolve " + asGiven.string() + ": " + ec.message();
        return false;
    }
    Place p;
    if (fs::is_directory(status)) {
        p.folder = WithSeparator(resolved);
    } else {
        p.program = resolved.string();
        p.folder = WithSeparator(resolved.parent_path());
    }
    const fs::path plain = fs::absolute(asGiven, ec).lexically_normal();
    if (!ec && WithSeparator(plain) != WithSeparator(resolved.lexically_normal())) {
        p.note = asGiven.string() + " leads through a link: the library looks in " + p.folder;
    }
    p.profile = p.folder + qd::kProfileFileName;
    p.log = p.folder + qd::kLogFileName;
    *place = p;
    return true;
}

FileFacts Examine(const std::string& path) {
    FileFacts facts;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        facts.kind = FileKind::kUnreadable;
        facts.reason = ec.message();
        return facts;
    }
    switch (status.type()) {
        case fs::file_type::not_found: facts.kind = FileKind::kMissing; return facts;
        case fs::file_type::regular: facts.kind = FileKind::kRegular; break;
        case fs::file_type::directory: facts.kind = FileKind::kDirectory; return facts;
        case fs::file_type::symlink:
            facts.kind = FileKind::kLink;
            facts.linkTarget = fs::read_symlink(path, ec).string();
            return facts;
        default: facts.kind = FileKind::kOther; return facts;
    }
    facts.size = fs::file_size(path, ec);
    errno = 0;
    if (std::FILE* read = std::fopen(path.c_str(), "rb")) {
        facts.readable = true;
        std::fclose(read);
    } else {
        facts.readReason = ErrnoText(errno);
    }
    // Appending without writing changes neither the bytes nor the times of the file.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file != nullptr) {
        facts.writable = true;
        std::fclose(file);
    } else {
        facts.reason = ErrnoText(errno);
    }
    return facts;
}

std::vector<std::string> KeptLogs(const Place& place) {
    std::vector<std::string> kept;
    for (unsigned n = qd::platform::kMaxKeptLogs; n >= 1; --n) {
        char path[qd::platform::kKeptLogPathSize];
        std::error_code ec;
        if (qd::platform::KeptLogPath(place.log.c_str(), n, path, sizeof path) != 0 &&
            fs::symlink_status(path, ec).type() == fs::file_type::regular)
            kept.push_back(path);
    }
    return kept;
}

bool FolderWritable(const std::string& folder, std::string* reason) {
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string probe = folder + ".qddiag-probe-" + std::to_string(stamp) + "-" +
                              std::to_string(serial.fetch_add(1));
    errno = 0;
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr) {
        *reason = ErrnoText(errno);
        return false;
    }
    std::fclose(file);
    std::remove(probe.c_str());
    return true;
}

std::string SystemErrorText(unsigned long code) {
#ifdef _WIN32
    char text[256] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.'))
        text[--n] = '\0';
    return n > 0 ? std::string(text) : "error " + std::to_string(code);
#else
    return ErrnoText(static_cast<int>(code));
#endif
}

const char* KindName(FileKind kind) {
    switch (kind) {
        case FileKind::kMissing: return "missing";
        case FileKind::kRegular: return "a regular file";
        case FileKind::kDirectory: return "a directory";
        case FileKind::kLink: return "a symbolic link";
        case FileKind::kOther: return "not a regular file";
        case FileKind::kUnreadable: return "not examinable";
    }
    return "unknown";
}

const char* KindWord(FileKind kind) {
    switch (kind) {
        case FileKind::kMissing: return "missing";
        case FileKind::kRegular: return "regular";
        case FileKind::kDirectory: return "directory";
        case FileKind::kLink: return "link";
        case FileKind::kOther: return "other";
        case FileKind::kUnreadable: return "unreadable";
    }
    return "unknown";
}

}  // namespace qddiag
