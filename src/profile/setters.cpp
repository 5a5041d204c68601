// The setters of the process's options: the enable flag and the mode, each changed and written
// to the profile (their exports are core's, core/setup.cpp), the mode for a critical dialog in a
// notification, and the edits of the exclude list (made to the profile's list and taken from
// there) and of the force-to-log list (kept in memory), behind the line exports of core/.
#include "core/state/scopes.h"
#include "filters/line_list.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

namespace qd {

namespace {

// One edit of the exclude list: the key, whether it goes in or out, and the list this process
// holds, which takes the result.
struct ExcludeEdit {
    LineKey key;
    bool add;
    LineList* held;
    bool made;
};

// Changes the list as the profile holds it now, so that what other processes wrote there since
// this one read it stays, and gives the result to this process too. The list is written even
// when the key was already in it (or out of it).
bool EditProfileList(LineList* list, void* context) {
    auto* edit = static_cast<ExcludeEdit*>(context);
    ListEditKey(list, edit->key, edit->add);
    ListAssign(edit->held, list->text);
    edit->made = true;
    return true;
}

}  // namespace

void SetEnable(bool enable, Answer* reported) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (s.iniFilePath[0] == '\0' && !Initialize(false, reported)) return;
    if (enable == g_bQDDebugEnable) return;
    g_bQDDebugEnable = enable;
    SaveEnableOption(s.iniFilePath, enable);
}

void SetAssertMode(int mode, Answer* reported) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (s.iniFilePath[0] == '\0' && !Initialize(false, reported)) return;
    if (mode == s.assertMode) return;
    s.assertMode = mode;
    if ((mode & MODE_NOTIFY) != 0) return;  // notification mode lives in memory only
    SaveModeOption(s.iniFilePath, mode);
    InitializeWithProfileMode(reported);
}

NotifyModeScope::NotifyModeScope(bool active) : active_(active), saved_(State().assertMode) {
    if (active_) State().assertMode = MODE_NOTIFY;
}

NotifyModeScope::~NotifyModeScope() {
    if (active_) State().assertMode = saved_;
}

void SetLineEnable(const char* path, int line, bool enable) {
    StateLockScope lock;
    DiagnosticState& s = State();
    ExcludeEdit edit = {LineKey(), !enable, &s.excludeLine, false};
    if (!MakeListKey(path, line, &edit.key)) return;
    // Before the first initialisation there is no profile yet; an empty path would send the
    // write to a system profile.
    if (s.iniFilePath[0] != '\0')
        EditListOption(s.iniFilePath, kKeyExcludeLine, &EditProfileList, &edit);
    // Without the profile's list (no profile yet, no profile lock, or a list there too long to
    // be rewritten) the edit is this process's alone. A failed write still leaves it made here.
    if (!edit.made) ListEditKey(&s.excludeLine, edit.key, edit.add);
}

void SetLineForceToLog(const char* path, int line, bool force) {
    StateLockScope lock;
    ListEditLocation(&State().forceToLogLines, path, line, force);
}

}  // namespace qd
