// Finding, checking and making the user's own folders for the cross-process locks.
#include "platform/posix/locks/private_folder.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

constexpr char kRootFolder[] = "/run/qddebugapi";
constexpr char kCacheName[] = "qddebugapi";
constexpr std::size_t kFolderRoom = 1024;

// The folder that holds the cache folder, from the environment as it was at the first use;
// empty when it names none (or the process is privileged).
char g_cacheParent[kFolderRoom];
pthread_once_t g_environmentOnce = PTHREAD_ONCE_INIT;

bool Fits(int n, std::size_t size) { return n > 0 && static_cast<std::size_t>(n) < size; }

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache when $HOME is one.
void ReadEnvironment() {
    g_cacheParent[0] = '\0';
    if (Sys().getauxval(AT_SECURE) != 0) return;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        if (!Fits(std::snprintf(g_cacheParent, sizeof g_cacheParent, "%s", xdg),
                  sizeof g_cacheParent))
            g_cacheParent[0] = '\0';
    } else if (home != nullptr && home[0] == '/') {
        if (!Fits(std::snprintf(g_cacheParent, sizeof g_cacheParent, "%s/.cache", home),
                  sizeof g_cacheParent))
            g_cacheParent[0] = '\0';
    }
}

// Whether path is a folder (not a link to one) of uid that nobody else may change.
bool IsOwnFolder(const char* path, uid_t uid) {
    struct stat st;
    return Sys().lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder at path, made with mode 0700 when it is missing.
void MakeWhenMissing(const char* path) {
    struct stat st;
    if (Sys().lstat(path, &st) != 0 && errno == ENOENT) (void)Sys().mkdir(path, 0700);
}

// root's own folder under /run, made when it is missing.
bool RootFolderReady() {
    if (IsPrivateFolder(kRootFolder, 0)) return true;
    if (Sys().mkdir(kRootFolder, 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(kRootFolder, 0);
}

}  // namespace

bool IsPrivateFolder(const char* path, uid_t uid) {
    struct stat st;
    return Sys().lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 077) == 0;
}

bool OwnRuntimeFolder(char* out, std::size_t size) {
    const uid_t uid = geteuid();
    if (uid == 0)
        return RootFolderReady() && Fits(std::snprintf(out, size, "%s", kRootFolder), size);
    char runtime[64];
    std::snprintf(runtime, sizeof runtime, "/run/user/%lu", static_cast<unsigned long>(uid));
    return IsPrivateFolder(runtime, uid) && Fits(std::snprintf(out, size, "%s", runtime), size);
}

bool OwnCacheFolder(char* out, std::size_t size) {
    pthread_once(&g_environmentOnce, &ReadEnvironment);
    if (g_cacheParent[0] == '\0') return false;
    const uid_t uid = geteuid();
    MakeWhenMissing(g_cacheParent);
    if (!IsOwnFolder(g_cacheParent, uid) ||
        !Fits(std::snprintf(out, size, "%s/%s", g_cacheParent, kCacheName), size))
        return false;
    MakeWhenMissing(out);
    return IsPrivateFolder(out, uid);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
