// Initialisation from the profile: paths from the executable, host binding, just-in-time
// debugger detection, the profile template, options (first whether anybody is there to answer
// a box; each scalar one the environment's where it overrides the profile's) and the start of
// the log. Its exports are core's (core/setup.cpp), which carry out the answer to a report it
// raised.
#include <cstdio>
#include <cstring>

#include "core/state/scopes.h"
#include "filters/line_list.h"
#include "host/host_binding.h"
#include "output/box.h"
#include "output/crash_record.h"
#include "output/log.h"
#include "output/message.h"
#include "output/reports.h"
#include "profile/overrides.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

namespace qd {

namespace {

constexpr std::size_t kSystemProfileBufferSize = 520;
const char kReleaseNotice[] = "!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!";

// The executable's path and the two file paths beside it. False, with nothing changed, when the
// path is unavailable, has no directory, or a file path would not fit: never a cut path. The
// first attempt that finds them stores them, and they are kept from then on, even should a later
// attempt find the executable elsewhere: QDDebugLogLine reads the log's path without stateLock,
// and a client may hold the pointers the path getters gave it, so a stored path is never written
// again.
bool LocateFiles() {
    DiagnosticState& s = State();
    char exe[kPathSize];
    std::size_t length = platform::ExecutablePath(exe, sizeof exe);
    if (length == 0 || length >= sizeof exe) return false;
    std::size_t dir = length;
    while (dir > 0 && exe[dir - 1] != '\\' && exe[dir - 1] != '/') --dir;
    if (dir == 0) return false;

    char logPath[kPathSize];
    char iniPath[kPathSize];
    const int dirLength = static_cast<int>(dir);
    const int logLength =
        std::snprintf(logPath, sizeof logPath, "%.*s%s", dirLength, exe, kLogFileName);
    const int iniLength =
        std::snprintf(iniPath, sizeof iniPath, "%.*s%s", dirLength, exe, kProfileFileName);
    if (logLength < 0 || logLength >= kPathSize || iniLength < 0 || iniLength >= kPathSize) {
        return false;
    }
    if (__atomic_load_n(&s.pathsStored, __ATOMIC_RELAXED)) return true;
    std::snprintf(s.modulePath, kPathSize, "%s", exe);
    std::snprintf(s.logFilePath, kPathSize, "%s", logPath);
    std::snprintf(s.iniFilePath, kPathSize, "%s", iniPath);
    __atomic_store_n(&s.pathsStored, true, __ATOMIC_RELEASE);
    return true;
}

void ClearLists() {
    DiagnosticState& s = State();
    LineList* lists[] = {&s.includeFile,    &s.includeLine,    &s.includePath,
                         &s.includeMessage, &s.excludeFile,    &s.excludeLine,
                         &s.excludePath,    &s.excludeMessage, &s.forceToLogLines};
    for (LineList* list : lists) ListAssign(list, "");
}

void DetectJitDebugger() {
    DiagnosticState& s = State();
    if (HostRunningWindows95()) {
        char debugger[kSystemProfileBufferSize];
        platform::SystemProfileGetString("AeDebug", "Debugger", "", debugger, sizeof debugger);
        if (debugger[0] == '\0') s.jitDebuggerPresent = false;
    } else if (!platform::JitDebuggerRegistered()) {
        s.jitDebuggerPresent = false;
    }
}

// Runs until one initialisation has succeeded. False when the paths cannot be found.
bool FirstTimeSetup(Answer* reported) {
    if (!LocateFiles()) {
        PutAnswer(reported, ReportFailure(kNoPathReport));
        return false;
    }
    StoreMessagesCount(0);
    ClearLists();
    BindHost();
    DetectJitDebugger();
    return true;
}

// The template when the options section is missing or empty. The report is made once the
// profile lock is given back: a box that waits for a person holds no lock but stateLock.
bool ProfileReady(Answer* reported) {
    if (EnsureProfile(State().iniFilePath) != ProfileSetup::kFailed) return true;
    PutAnswer(reported, ReportFailure(kNoProfileReport));
    return false;
}

// The release-build notice: a box, or in a run nobody watches a note on standard error now and a
// line in the log once it is started (true: the line is due).
bool ShowReleaseNotice() {
    ShowBox(nullptr, kReleaseNotice, platform::kMbIconInformation);
    return BoxesUnattended();
}

// The notice's line names the program, since several programs may share the log.
void LogReleaseNotice(Answer* reported) {
    char text[sizeof kReleaseNotice + 16 + kPathSize];
    std::snprintf(text, sizeof text, "%s Program: %.*s", kReleaseNotice, kPathSize - 1,
                  State().modulePath);
    MessageRecord notice(kOwnSourceName, 0, text, 0, true);
    LogMessage(notice.Built(false), reported);
}

// The crash capture as the profile asks for it, the minidump's path beside the log's. A dump
// path that does not fit names no dump (the capture still records).
void ApplyCrashSettingOf(const char* ini) {
    const DiagnosticState& s = State();
    char dumpPath[kPathSize];
    std::size_t dir = std::strlen(s.logFilePath);
    while (dir > 0 && s.logFilePath[dir - 1] != '\\' && s.logFilePath[dir - 1] != '/') --dir;
    const int n = std::snprintf(dumpPath, sizeof dumpPath, "%.*s%s", static_cast<int>(dir),
                                s.logFilePath, kDumpFileName);
    if (n < 0 || n >= kPathSize) dumpPath[0] = '\0';
    ApplyCrashSetting(ReadScalarSetting(ini, kKeyCrash), dumpPath);
}

void LoadLists() {
    DiagnosticState& s = State();
    LineList* lists[] = {&s.includeFile, &s.includeLine, &s.includePath, &s.includeMessage,
                         &s.excludeFile, &s.excludeLine, &s.excludePath, &s.excludeMessage};
    for (int i = 0; i < 8; ++i) ReadListOption(s.iniFilePath, kListKeys[i], lists[i]);
}

}  // namespace

namespace {

// Where an initialisation takes the mode from.
enum class ModeFrom { kSettings, kProfile };

bool InitializeFrom(bool restart, ModeFrom modeFrom, Answer* reported) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (!s.initialized) {
        restart = true;
        if (!FirstTimeSetup(reported)) return false;
    }
    if (!ProfileReady(reported)) return false;

    const char* ini = s.iniFilePath;
    // Before anything this initialisation may show: the notice comes right after the enable
    // flag. Until a profile has been read, the default applies (boxes are shown).
    s.unattended = ReadScalarSetting(ini, kKeyUnattended) != 0;
    // Client modules read the flag without a lock: it is written only when it changes.
    const bool enable = ReadScalarSetting(ini, kKeyEnable) != 0;
    if (g_bQDDebugEnable != enable) g_bQDDebugEnable = enable;
    const bool noticeLine = g_bQDDebugEnable && !s.initialized && ShowReleaseNotice();
    const int mode =
        modeFrom == ModeFrom::kProfile ? ReadModeOption(ini) : ReadScalarSetting(ini, kKeyMode);
    StoreStackSetting(ReadScalarSetting(ini, kKeyStack));
    const unsigned logKeep = KeptLogCount(ReadScalarSetting(ini, kKeyLogKeep));
    const bool logAppend = ReadScalarSetting(ini, kKeyLogAppend) != 0;
    LoadLists();
    ApplyCrashSettingOf(ini);

    if (restart || (mode & MODE_LOG) != 0) {
        if (restart) s.logCreated = false;
        if (!s.logCreated) {
            if (!StartLogFile(logKeep, logAppend, reported)) return false;
            s.logCreated = true;
        }
    }
    // After the start, which truncates the log: the first initialisation always starts it.
    if (noticeLine) LogReleaseNotice(reported);
    s.assertMode |= mode & (MODE_LOG | MODE_DIALOG);
    s.initialized = true;
    return true;
}

}  // namespace

bool Initialize(bool restart, Answer* reported) {
    return InitializeFrom(restart, ModeFrom::kSettings, reported);
}

bool InitializeWithProfileMode(Answer* reported) {
    return InitializeFrom(false, ModeFrom::kProfile, reported);
}

}  // namespace qd
