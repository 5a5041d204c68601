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
    return SaveScalarOption(iniPath, kKeyMode, mode);
}

bool SaveUnattendedOption(const char* iniPath, bool unattended) {
    return platform::ProfileWriteString(kOptionsSection, kKeyUnattended, unattended ? "1" : "0",
                                        iniPath);
}

bool SaveLogAppendOption(const char* iniPath, bool append) {
    return platform::ProfileWriteString(kOptionsSection, kKeyLogAppend, append ? "1" : "0",
                                        iniPath);
}

bool SaveScalarOption(const char* iniPath, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return platform::ProfileWriteString(kOptionsSection, key, text, iniPath);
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

int ReadScalarOption(const char* iniPath, const char* key) {
    return platform::ProfileGetInt(kOptionsSection, key, 0, iniPath);
}

bool ReadEnableOption(const char* iniPath) { return ReadScalarOption(iniPath, kKeyEnable) != 0; }

int ReadModeOption(const char* iniPath) { return ReadScalarOption(iniPath, kKeyMode); }

bool ReadUnattendedOption(const char* iniPath) {
    return ReadScalarOption(iniPath, kKeyUnattended) != 0;
}

int ReadStackOption(const char* iniPath) { return ReadScalarOption(iniPath, kKeyStack); }

int ReadCrashOption(const char* iniPath) { return ReadScalarOption(iniPath, kKeyCrash); }

unsigned KeptLogCount(int value) {
    if (value <= 0) return 0;
    return value > static_cast<int>(kMaxKeptLogs) ? kMaxKeptLogs : static_cast<unsigned>(value);
}

unsigned ReadLogKeepOption(const char* iniPath) {
    return KeptLogCount(ReadScalarOption(iniPath, kKeyLogKeep));
}

bool ReadLogAppendOption(const char* iniPath) {
    return ReadScalarOption(iniPath, kKeyLogAppend) != 0;
}

void ReadListOption(const char* iniPath, const char* key, LineList* list) {
    char value[kLineListSize];
    platform::ProfileGetString(kOptionsSection, key, "", value, sizeof value, iniPath);
    ListAssign(list, value);
}

}  // namespace qd
