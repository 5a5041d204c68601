// Reading and writing the options of a profile file: the section, the key names and the form
// of each value are spelled here once.
#include "profile/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "profile/profile_template.h"

namespace qd {

bool SaveEnableOption(const char* iniPath, bool enable) {
    return platform::ProfileWriteString(kOptionsSection, kKeyEnable, enable ? "1" : "0", iniPath);
}

bool SaveModeOption(const char* iniPath, int mode) {
    char value[16];
    std::snprintf(value, sizeof value, "%d", mode);
    return platform::ProfileWriteString(kOptionsSection, kKeyMode, value, iniPath);
}

bool SaveListOption(const char* iniPath, const char* key, const char* list) {
    return platform::ProfileWriteString(kOptionsSection, key, list != nullptr ? list : "", iniPath);
}

bool ReadEnableOption(const char* iniPath) {
    return platform::ProfileGetInt(kOptionsSection, kKeyEnable, 0, iniPath) != 0;
}

int ReadModeOption(const char* iniPath) {
    return platform::ProfileGetInt(kOptionsSection, kKeyMode, 0, iniPath);
}

void ReadListOption(const char* iniPath, const char* key, LineList* list) {
    platform::ProfileGetString(kOptionsSection, key, "", list->text, kLineListSize, iniPath);
}

bool ReadListOptionIfPresent(const char* iniPath, const char* key, LineList* list) {
    // No value read from a profile can be this text: a key without a value reads as "".
    static const char kAbsent[] = "\x01";
    LineList read;
    platform::ProfileGetString(kOptionsSection, key, kAbsent, read.text, kLineListSize, iniPath);
    if (std::strcmp(read.text, kAbsent) == 0) return false;
    std::memcpy(list->text, read.text, kLineListSize);
    return true;
}

}  // namespace qd
