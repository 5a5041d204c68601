// The bridge to the host application's notification engine in its module KORAX17.
#ifndef QD_HOST_HOST_BRIDGE_H
#define QD_HOST_HOST_BRIDGE_H

#include <exception>
#include <type_traits>

#include "output/message.h"
#include "platform/platform.h"

namespace qd {

// An exception the host raised in a form the language cannot carry itself (see CallHost).
class HostException : public std::exception {
public:
    const char* what() const noexcept override { return "exception in the host module"; }
};

// Runs one host call through the platform, turning an exception the platform caught at the
// host's side into a HostException here.
template <typename Call>
void CallIntoHost(Call&& call);

// Hands one message to the host's notification engine: its path, line, text and kind. Every
// host entry is resolved by name on first use; a missing one is skipped. Exceptions from the
// host pass out, after the VARIANTs and the notify record have been cleaned up.
void NotifyHost(const Message& message);

}  // namespace qd

template <typename Call>
void qd::CallIntoHost(Call&& call) {
    using Fn = typename std::remove_reference<Call>::type;
    auto trampoline = [](void* context) { (*static_cast<Fn*>(context))(); };
    if (!platform::CallHost(trampoline, &call)) throw HostException();
}

#endif
