// The names of the profile and the log beside the executable, the profile's section and key
// names, and the commented template a new profile is made from.
#ifndef QD_PROFILE_PROFILE_TEMPLATE_H
#define QD_PROFILE_PROFILE_TEMPLATE_H

namespace qd {

extern const char kProfileFileName[];  // "QDDIAGNOSTIC.INI"
extern const char kLogFileName[];      // "QDDIAGNOSTIC.TXT"
extern const char kDumpFileName[];     // "QDDIAGNOSTIC.DMP", a crash's minidump beside the log

extern const char kOptionsSection[];  // "DIAGNOSTIC_OPTIONS"
extern const char kKeyEnable[];
extern const char kKeyMode[];
extern const char kKeyUnattended[];  // not in the template: a run nobody watches sets it
extern const char kKeyStack[];       // "DIAGNOSTIC_STACK", not in the template
extern const char kKeyLogKeep[];     // "DIAGNOSTIC_LOG_KEEP", not in the template
extern const char kKeyCrash[];       // "DIAGNOSTIC_CRASH", not in the template
extern const char kKeyLogAppend[];   // "DIAGNOSTIC_LOG_APPEND", not in the template
extern const char kKeyExcludeLine[];

// The eight list keys in the order they are loaded.
extern const char* const kListKeys[8];

// 43 lines, each ending with CR LF.
extern const char kProfileTemplate[];

}  // namespace qd

#endif
