// Finding the folder of a program the way the library does, with the standard library only, so
// that the same code runs on POSIX and on Win32.
#include "place.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "formats/kept_logs.h"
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

std::vector<std::string> KeptLogs(const Place& place) {
    std::vector<std::string> kept;
    for (unsigned n = qd::kMaxKeptLogs; n >= 1; --n) {
        char path[qd::kKeptLogPathSize];
        std::error_code ec;
        if (qd::KeptLogPath(place.log.c_str(), n, path, sizeof path) != 0 &&
            fs::symlink_status(path, ec).type() == fs::file_type::regular)
            kept.push_back(path);
    }
    return kept;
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
    return code != 0 ? std::strerror(static_cast<int>(code)) : "unknown error";
#endif
}

const char* KindName(FileKind kind) {
    switch (kind) {
        case FileKind::kMissing: return "missing";
        case FileKind::kRegular: return "a regular file";
        case FileKind::kDirectory: return "a directory";
        case FileKind::kLink: return "a symbolic link";
        case FileKind::kNullDevice: return "the null device";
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
        case FileKind::kNullDevice: return "null";
        case FileKind::kOther: return "other";
        case FileKind::kUnreadable: return "unreadable";
    }
    return "unknown";
}

}  // namespace qddiag
