// Initialisation from the profile, and the host module binding it makes.
#ifndef QD_PROFILE_INIT_H
#define QD_PROFILE_INIT_H

namespace qd {

// Looks up the already loaded host module "KORAX17" and stores its handle (null when absent).
void BindHost();

// Whether the host runs on Windows 95: asked once, when its entry is first found.
bool HostRunningWindows95();

// Resolves a host entry by name on the bound module: a missing entry stays null and is looked
// up again at its next use.
void* ResolveHostEntry(void** entry, const char* name);

}  // namespace qd

#endif
