// The bridge to the host application's notification engine in its module KORAX17.
#ifndef QD_HOST_HOST_BRIDGE_H
#define QD_HOST_HOST_BRIDGE_H

namespace qd {

// Hands one message to the host's notification engine. Every host entry is resolved by name
// on first use; a missing one is skipped. Exceptions from the host pass out, after the
// VARIANTs and the notify record have been cleaned up.
void NotifyHost(const char* path, int line, const char* text, int kind);

}  // namespace qd

#endif
