// The profile template: written when the options section is missing or empty. It leaves the
// engine disabled and, once enabled by hand, in log mode.
#include "profile/profile_template.h"

namespace qd {

const char kProfileFileName[] = "QDDIAGNOSTIC.INI";
const char kLogFileName[] = "QDDIAGNOSTIC.TXT";
const char kDumpFileName[] = "QDDIAGNOSTIC.DMP";

const char kOptionsSection[] = "DIAGNOSTIC_OPTIONS";
const char kKeyEnable[] = "DIAGNOSTIC_ENABLE";
const char kKeyMode[] = "DIAGNOSTIC_MODE";
const char kKeyUnattended[] = "DIAGNOSTIC_UNATTENDED";
const char kKeyStack[] = "DIAGNOSTIC_STACK";
const char kKeyLogKeep[] = "DIAGNOSTIC_LOG_KEEP";
const char kKeyCrash[] = "DIAGNOSTIC_CRASH";
const char kKeyLogAppend[] = "DIAGNOSTIC_LOG_APPEND";
const char kKeyExcludeLine[] = "EXCLUDE_LINE";

const char* const kListKeys[8] = {"INCLUDE_FILE",    "INCLUDE_LINE",   "INCLUDE_PATH",
                                  "INCLUDE_MESSAGE", "EXCLUDE_FILE",   "EXCLUDE_LINE",
                                  "EXCLUDE_PATH",    "EXCLUDE_MESSAGE"};

const char kProfileTemplate[] =
    ";Enable/Disable Diagnostic engine\r\n"
    ";DIAGNOSTIC_ENABLE=0 - Diagnostic engine is disabled\r\n"
    ";DIAGNOSTIC_ENABLE=1 - Diagnostic engine is enabled\r\n"
    ";for example: DIAGNOSTIC_ENABLE=0\r\n"
    "DIAGNOSTIC_ENABLE=0\r\n"
    "\r\n"
    ";Assert modes\r\n"
    ";DIAGNOSTIC_MODE=1 - Log all assert/trace messages to log file\r\n"
    ";DIAGNOSTIC_MODE=2 - Assert message as dialog Abort/Retry/Ignore\r\n"
    "DIAGNOSTIC_MODE=1\r\n"
    "\r\n"
    ";Include files\r\n"
    ";for example: INCLUDE_FILE=kor,qd25\r\n"
    "INCLUDE_FILE=\r\n"
    "\r\n"
    ";Include lines\r\n"
    ";for example: INCLUDE_LINE=1234,234,345\r\n"
    "INCLUDE_LINE=\r\n"
    "\r\n"
    ";Include path\r\n"
    ";for example: INCLUDE_PATH=E:\\qd10\\app,E:\\qd10\\korax\r\n"
    "INCLUDE_PATH=\r\n"
    "\r\n"
    ";Include messages\r\n"
    ";for example: INCLUDE_MESSAGE=Warning1,Warning2\r\n"
    "INCLUDE_MESSAGE=\r\n"
    "\r\n"
    ";Exclude files\r\n"
    ";for example: EXCLUDE_FILE=kor,qd25\r\n"
    "EXCLUDE_FILE=\r\n"
    "\r\n"
    ";Exclude lines\r\n"
    ";for example: EXCLUDE_LINE=1234,234,345\r\n"
    "EXCLUDE_LINE=\r\n"
    "\r\n"
    ";Exclude path\r\n"
    ";for example: EXCLUDE_PATH=E:\\qd10\\app,E:\\qd10\\korax\r\n"
    "EXCLUDE_PATH=\r\n"
    "\r\n"
    ";Exclude messages\r\n"
    ";for example: EXCLUDE_MESSAGE=Warning1,Warning2\r\n"
    "EXCLUDE_MESSAGE=\r\n"
    "\r\n";

}  // namespace qd
