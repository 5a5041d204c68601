// The profile's one internal interface: initialisation from QDDIAGNOSTIC.INI, the in-process
// setters, and the single spelling of how each option is read from and written to a profile
// file. The exports, the dialog and the companion tool all go through here.
#ifndef QD_PROFILE_SETTINGS_H
#define QD_PROFILE_SETTINGS_H

#include "filters/line_list.h"
#include "output/answer.h"

namespace qd {

// ---- Options of a profile file, by path ------------------------------------------------------
// Each write changes one key of the options section and nothing else; false when the profile
// could not be written.
bool SaveEnableOption(const char* iniPath, bool enable);  // DIAGNOSTIC_ENABLE=1 or 0
bool SaveModeOption(const char* iniPath, int mode);       // DIAGNOSTIC_MODE=<decimal>
bool SaveListOption(const char* iniPath, const char* key, const char* list);
bool SaveUnattendedOption(const char* iniPath, bool unattended);  // DIAGNOSTIC_UNATTENDED=1 or 0
bool SaveLogAppendOption(const char* iniPath, bool append);       // DIAGNOSTIC_LOG_APPEND=1 or 0
// A scalar key (DIAGNOSTIC_STACK, DIAGNOSTIC_LOG_KEEP, ...) as value in decimal.
bool SaveScalarOption(const char* iniPath, const char* key, int value);

// Holds the profile lock of iniPath for its scope (platform::ProfileLock): the reads and
// writes made meanwhile, by this thread, are one edit that no other process's edit can undo.
class ProfileEditLock {
public:
    explicit ProfileEditLock(const char* iniPath);
    ~ProfileEditLock();
    bool held() const { return lock_ != nullptr; }
    ProfileEditLock(const ProfileEditLock&) = delete;
    ProfileEditLock& operator=(const ProfileEditLock&) = delete;

private:
    void* lock_;
};

// Changes a list key as one read-modify-write under the profile lock: edit gets the list as
// the profile holds it now and changes it in place (false: leave the profile as it is). False
// when the edit declined or the profile could not be locked or written; also, without calling
// edit, when the profile's list is longer than a list holds (999 characters), since writing it
// back cut would lose the rest.
using ListEdit = bool (*)(LineList* list, void* context);
bool EditListOption(const char* iniPath, const char* key, ListEdit edit, void* context);

// What EnsureProfile found or did.
enum class ProfileSetup { kPresent, kTemplateWritten, kFailed };
// Writes the template into the options section when it has no entries, as one edit under the
// profile lock: another process's write made at the same moment either comes first (the
// section is kept) or after (it changes the template). The template also goes to an attached
// debugger's output just before it is written. The library's initialisation and the companion
// tool both start a profile this way.
ProfileSetup EnsureProfile(const char* iniPath);

// A scalar key's value as the profile holds it, read as an integer by the platform's rules; 0
// when absent. The reads below are each one of them. They read the profile only: what a
// program's initialisation reads instead where its environment overrides a key is
// ReadScalarSetting's (profile/overrides.h).
int ReadScalarOption(const char* iniPath, const char* key);
bool ReadEnableOption(const char* iniPath);  // DIAGNOSTIC_ENABLE non-zero
int ReadModeOption(const char* iniPath);     // DIAGNOSTIC_MODE, 0 when absent
int ReadStackOption(const char* iniPath);    // DIAGNOSTIC_STACK, 0 when absent
// DIAGNOSTIC_LOG_KEEP: how many kept logs a start of the log keeps (KeptLogCount).
unsigned ReadLogKeepOption(const char* iniPath);
// DIAGNOSTIC_CRASH: 0 when absent (output/crash_record.h gives the values).
int ReadCrashOption(const char* iniPath);
// A DIAGNOSTIC_LOG_KEEP value as a count of kept logs: 0 (none) when not positive, at most
// kMaxKeptLogs.
unsigned KeptLogCount(int value);
// DIAGNOSTIC_LOG_APPEND non-zero: every start of the log appends to it (output/log.h).
bool ReadLogAppendOption(const char* iniPath);
// A list key's text, cut to the list's 999 characters, "" when absent.
void ReadListOption(const char* iniPath, const char* key, LineList* list);
// DIAGNOSTIC_UNATTENDED non-zero: no box is shown, what one would show is logged and told.
bool ReadUnattendedOption(const char* iniPath);

// ---- The process's options ------------------------------------------------------------------
// Each takes stateLock, and puts the answer to a failure report it raised (538, 624, 742, 1258)
// into *reported, for core to carry out.
// QDDebugInit: paths, host binding, debugger detection, template, options, log start. The
// scalar options are ReadScalarSetting's: the environment's where it overrides the profile.
bool Initialize(bool restart, Answer* reported);
// As Initialize(false), but with the profile's mode even where the environment overrides it:
// what QDDebugSetAssertMode reads back after writing the mode, so that the mode it set holds
// until the next initialisation.
bool InitializeWithProfileMode(Answer* reported);
// QDDebugSetEnable: stores the flag and writes it when it changes.
void SetEnable(bool enable, Answer* reported);
// QDDebugSetAssertMode: stores the mode and, unless it is notification mode, writes it and
// reads the profile again.
void SetAssertMode(int mode, Answer* reported);

// Notification mode for its scope and the mode before it back after, when active: a critical
// dialog inside a host notification runs in notification mode, so that the reports made during
// it go to the host (core/ dispatch). Called with stateLock held.
class NotifyModeScope {
public:
    explicit NotifyModeScope(bool active);
    ~NotifyModeScope();
    NotifyModeScope(const NotifyModeScope&) = delete;
    NotifyModeScope& operator=(const NotifyModeScope&) = delete;

private:
    bool active_;
    int saved_;
};

// ---- The line lists' edits, behind the line exports (core/line_control.cpp) -----------------
// QDDebugSetLineEnable: removes (enable) or adds the key of (path, line) in EXCLUDE_LINE as the
// profile holds it now, writes the whole list back and takes it as this process's list, all
// under the profile lock, so that no edit another process made meanwhile is undone. Before the
// first initialisation the edit is made in memory only. A null path, or one whose key would
// hold a line break, changes nothing. Takes stateLock.
void SetLineEnable(const char* path, int line, bool enable);
// QDDebugSetLineForceToLog, and the answer that redirects one location to the log: adds (force)
// or removes the key of (path, line) in forceToLogLines; a null path, or one whose key would
// hold a line break, changes nothing. Takes stateLock.
void SetLineForceToLog(const char* path, int line, bool force);

}  // namespace qd

#endif
