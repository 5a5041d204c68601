// Settings that a job gives the processes it starts through their environment, without editing a
// profile: for each scalar key of the options, the variable named QDDIAGNOSTIC_ and the key's name
// after DIAGNOSTIC_ (QDDIAGNOSTIC_MODE for DIAGNOSTIC_MODE) overrides the profile's value in the
// process, at every initialisation. It is never written to the profile: a setter still writes
// the profile and holds its value in memory until the next initialisation reads the variable
// again. Its value is a decimal number, as the profile would hold the key (blanks around it
// allowed; an empty value is no override); anything else is ignored and said once on standard
// error. A privileged process finds no variable (platform::EnvironmentValue).
#ifndef QD_PROFILE_OVERRIDES_H
#define QD_PROFILE_OVERRIDES_H

#include <cstddef>

namespace qd {

// The keys the environment may override, one line each in overrides.cpp.
extern const char* const kOverridableKeys[];
extern const std::size_t kOverridableKeyCount;

// What the environment says about one key.
struct Override {
    enum Kind { kNone, kValue, kBad };
    Kind kind = kNone;
    int value = 0;           // kValue: the number
    char variable[64];       // the variable's name, "QDDIAGNOSTIC_MODE"
    char text[64];           // kValue, kBad: its value as set; "" when it did not fit
    std::size_t length = 0;  // the value's length, also when it did not fit
};

// The variable that overrides key, into buf ("" when it does not fit); returns its length.
std::size_t OverrideVariable(const char* key, char* buf, std::size_t size);

// Reads the override of key from this process's environment. False, with *override kNone, when
// key is not one of kOverridableKeys.
bool ReadOverride(const char* key, Override* override);

// The value an initialisation takes for a scalar key: the environment's where it overrides the
// key, else the profile's (ReadScalarOption, profile/settings.h). A bad value is said on
// standard error, the first time it is found in the process. Called with stateLock held.
int ReadScalarSetting(const char* iniPath, const char* key);

}  // namespace qd

#endif
