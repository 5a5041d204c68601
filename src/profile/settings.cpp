// Reading and writing the options of a profile file: the section, the key names and the form
// of each value are spelled here once.
#include "profile/settings.h"

#include <cstdio>

#include "platform/platform.h"
#include "profile/profile_template.h"

namespace qd {

namespace {

// Enough to tell an empty options section from one with entries.
constexpr std::size_t kSectionBufferSize = 999;

// The list's value as the profile holds it; false when it is longer than a list, which an edit
// does not rewrite: written back cut, the rest of what was written there would be lost.
bool ReadWholeList(const char* iniPath, const char* key, LineList* list) {
    char value[kLineListSize + 1];
    const std::size_t length =
        platform::ProfileGetString(kOptionsSection, key, "", value, sizeof value, iniPath);
    if (length >= kLineListSize) return false;
    ListAssign(list, value);
    return true;
}

}  // namespace

bool SaveEnableOption(const char* iniPath, bool enable) {
    return platform::ProfileWriteString(kOptionsSection, kKeyEnable, enable ? "1" : "0", iniPath);
}

bool SaveModeOption(const char* iniPath, int mode) {
    char value[16];
    std::snprintf(value, sizeof value, "%d", mode);
    return platform::ProfileWriteString(kOptionsSection, kKeyMode, value, iniPath);
}

bool SaveUnattendedOption(const char* iniPath, bool unattended) {
    return platform::ProfileWriteString(kOptionsSection, kKeyUnattended, unattended ? "1" : "0",
                                        iniPath);
}

bool SaveListOption(const char* iniPath, const char* key, const char* list) {
    return platform::ProfileWriteString(kOptionsSection, key, list != nullptr ? list : "", iniPath);
}

ProfileEditLock::ProfileEditLock(const char* iniPath) : lock_(platform::ProfileLock(iniPath)) {}

ProfileEditLock::~ProfileEditLock() { platform::ProfileUnlock(lock_); }

bool EditListOption(const char* iniPath, const char* key, ListEdit edit, void* context) {
    ProfileEditLock lock(iniPath);
    if (!lock.held()) return false;
    LineList list;
    if (!ReadWholeList(iniPath, key, &list)) return false;
    return edit(&list, context) && SaveListOption(iniPath, key, list.text);
}

ProfileSetup EnsureProfile(const char* iniPath) {
    ProfileEditLock lock(iniPath);
    char section[kSectionBufferSize];
    if (platform::ProfileGetSection(kOptionsSection, section, sizeof section, iniPath) != 0) {
        return ProfileSetup::kPresent;
    }
    platform::DebugOutput(kProfileTemplate);
    return platform::ProfileWriteSection(kOptionsSection, kProfileTemplate, iniPath)
               ? ProfileSetup::kTemplateWritten
               : ProfileSetup::kFailed;
}

bool ReadEnableOption(const char* iniPath) {
    return platform::ProfileGetInt(kOptionsSection, kKeyEnable, 0, iniPath) != 0;
}

int ReadModeOption(const char* iniPath) {
    return platform::ProfileGetInt(kOptionsSection, kKeyMode, 0, iniPath);
}

bool ReadUnattendedOption(const char* iniPath) {
    return platform::ProfileGetInt(kOptionsSection, kKeyUnattended, 0, iniPath) != 0;
}

int ReadStackOption(const char* iniPath) {
    return platform::ProfileGetInt(kOptionsSection, kKeyStack, 0, iniPath);
}

int ReadCrashOption(const char* iniPath) {
    return platform::ProfileGetInt(kOptionsSection, kKeyCrash, 0, iniPath);
}

unsigned ReadLogKeepOption(const char* iniPath) {
    const int keep = platform::ProfileGetInt(kOptionsSection, kKeyLogKeep, 0, iniPath);
    if (keep <= 0) return 0;
    return keep > static_cast<int>(kMaxKeptLogs) ? kMaxKeptLogs : static_cast<unsigned>(keep);
}

void ReadListOption(const char* iniPath, const char* key, LineList* list) {
    char value[kLineListSize];
    platform::ProfileGetString(kOptionsSection, key, "", value, sizeof value, iniPath);
    ListAssign(list, value);
}

}  // namespace qd
