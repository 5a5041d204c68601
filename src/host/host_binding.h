// The binding to the host module KORAX17: its handle, looked up once at initialisation, and its
// entries, resolved by name on first use. Part of the host bridge; initialisation only asks it to
// bind and to say whether the host runs on Windows 95.
#ifndef QD_HOST_HOST_BINDING_H
#define QD_HOST_HOST_BINDING_H

namespace qd {

// Looks up the already loaded host module "KORAX17" and stores its handle (null when absent).
// The library never loads the module itself.
void BindHost();

// Resolves a host entry by name on the bound module: a missing entry stays null and is looked
// up again at its next use; a found one is kept.
void* ResolveHostEntry(void** entry, const char* name);

// Whether the host runs on Windows 95: asked once, when its entry is first found; false while
// the entry is missing.
bool HostRunningWindows95();

}  // namespace qd

#endif
