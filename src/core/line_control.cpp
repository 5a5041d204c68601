// The four line exports: query and edit the exclude list (edited in the profile, one
// read-modify-write under the profile lock, and taken from there) and the force-to-log list (kept
// in memory). They work whether or not the engine is enabled and never initialise the library.
#include "core/line_control.h"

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

using namespace qd;

extern "C" {

QDDEBUG_API bool QDDEBUG_CALL QDDebugIsLineEnable(const char* path, int line) {
    StateLockScope lock;
    return g_bQDDebugEnable && !IsExcluded(State().excludeLine, path, line);
}

QDDEBUG_API bool QDDEBUG_CALL QDDebugIsLineForceToLog(const char* path, int line) {
    StateLockScope lock;
    return g_bQDDebugEnable && IsForcedToLog(State().forceToLogLines, path, line);
}

QDDEBUG_API void QDDEBUG_CALL QDDebugSetLineEnable(const char* path, int line, bool enable) {
    SetLineEnable(path, line, enable);
}

QDDEBUG_API void QDDEBUG_CALL QDDebugSetLineForceToLog(const char* path, int line, bool force) {
    SetLineForceToLog(path, line, force);
}

}  // extern "C"
