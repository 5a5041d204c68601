// The environment's overrides of the scalar keys: the table of keys, the variables' names, the
// reading of their values and the note about a value that is no number.
#include "profile/overrides.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/state/state.h"
#include "platform/platform.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

namespace qd {

// A key whose value is one number; a key added to the options joins with one line here.
const char* const kOverridableKeys[] = {
    kKeyEnable, kKeyMode, kKeyUnattended, kKeyStack, kKeyLogKeep, kKeyLogAppend, kKeyCrash,
};
const std::size_t kOverridableKeyCount = sizeof kOverridableKeys / sizeof kOverridableKeys[0];
// A key's bad value is told once: one bit of DiagnosticState::overridesTold each.
static_assert(sizeof kOverridableKeys / sizeof kOverridableKeys[0] <= 32, "a bit for each key");

namespace {

constexpr char kVariablePrefix[] = "QDDIAGNOSTIC_";
constexpr char kKeyPrefix[] = "DIAGNOSTIC_";

// The key's place in the table, or kOverridableKeyCount.
std::size_t IndexOf(const char* key) {
    std::size_t i = 0;
    while (i < kOverridableKeyCount && std::strcmp(kOverridableKeys[i], key) != 0) ++i;
    return i;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal number with an optional sign, blanks around it, that fits an int.
bool ParseNumber(const char* text, int* value) {
    while (IsBlank(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long magnitude = 0;
    const char* digits = text;
    while (*text >= '0' && *text <= '9') {
        magnitude = magnitude * 10 + (*text++ - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (text == digits) return false;
    while (IsBlank(*text)) ++text;
    const long long v = negative ? -magnitude : magnitude;
    if (*text != '\0' || v > INT_MAX || v < INT_MIN) return false;
    *value = static_cast<int>(v);
    return true;
}

bool IsEmptyValue(const char* text) {
    while (IsBlank(*text)) ++text;
    return *text == '\0';
}

// The value as a note may show it: every byte that is no printable ASCII character as '?', so
// that the note cannot send a terminal a control sequence.
void Printable(const char* text, char* out, std::size_t size) {
    std::size_t n = 0;
    for (; text[n] != '\0' && n + 1 < size; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        out[n] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    out[n] = '\0';
}

// Said once in the process for each key: at every initialisation the variable is read again,
// and a process in mode 0 initialises at every report.
void TellBadValue(std::size_t index, const Override& o, const char* key) {
    unsigned& told = State().overridesTold;
    const unsigned bit = 1u << index;
    if ((told & bit) != 0) return;
    told |= bit;
    char shown[sizeof o.text + 32];
    if (o.length < sizeof o.text)
        Printable(o.text, shown, sizeof shown);
    else
        std::snprintf(shown, sizeof shown, "(%lu characters)",
                      static_cast<unsigned long>(o.length));
    char note[256];
    std::snprintf(note, sizeof note,
                  "QDDebugApi: %s=%s is not a number; ignored, %s is read from the profile\n",
                  o.variable, shown, key);
    platform::WriteStandardError(note);
}

}  // namespace

std::size_t OverrideVariable(const char* key, char* buf, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t prefix = sizeof kKeyPrefix - 1;
    const char* name = std::strncmp(key, kKeyPrefix, prefix) == 0 ? key + prefix : key;
    const int n = std::snprintf(buf, size, "%s%s", kVariablePrefix, name);
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(n);
}

bool ReadOverride(const char* key, Override* o) {
    *o = Override();
    o->variable[0] = '\0';
    o->text[0] = '\0';
    if (IndexOf(key) == kOverridableKeyCount) return false;
    if (OverrideVariable(key, o->variable, sizeof o->variable) == 0) return true;
    const std::size_t length = platform::EnvironmentValue(o->variable, o->text, sizeof o->text);
    if (length == platform::kNoEnvironmentValue) return true;
    o->length = length;
    const bool read = length < sizeof o->text;  // a longer one is no number an int holds
    if (read && IsEmptyValue(o->text)) return true;
    o->kind = read && ParseNumber(o->text, &o->value) ? Override::kValue : Override::kBad;
    return true;
}

int ReadScalarSetting(const char* iniPath, const char* key) {
    Override o;
    if (ReadOverride(key, &o)) {
        if (o.kind == Override::kValue) return o.value;
        if (o.kind == Override::kBad) TellBadValue(IndexOf(key), o, key);
    }
    return ReadScalarOption(iniPath, key);
}

}  // namespace qd
