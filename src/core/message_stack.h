// The call stack a message carries, by the profile's DIAGNOSTIC_STACK: none at 0 (or below),
// the stack of assertions and critical errors at 1, of traces as well from 2 on.
#ifndef QD_CORE_MESSAGE_STACK_H
#define QD_CORE_MESSAGE_STACK_H

#include "QDDebugApi.h"
#include "core/state/state.h"
#include "platform/platform.h"

namespace qd {

// Whether a message of this kind carries its stack. Other kinds are routed as assertions.
inline bool StackWanted(int kind) {
    const int setting = LoadStackSetting();
    return setting > 0 && (kind != KIND_TRACE || setting >= 2);
}

// The stack of the reporting thread, captured at the first get() when the message's kind
// wants it: a message that is neither logged nor shown never pays for it. get() is null when
// the message carries no stack.
class MessageStack {
public:
    explicit MessageStack(int kind) : kind_(kind) { stack_.count = 0; }
    const platform::CallStack* get() {
        if (!captured_) {
            captured_ = true;
            if (StackWanted(kind_)) platform::CaptureStack(&stack_);
        }
        return stack_.count > 0 ? &stack_ : nullptr;
    }
    MessageStack(const MessageStack&) = delete;
    MessageStack& operator=(const MessageStack&) = delete;

private:
    int kind_;
    bool captured_ = false;
    platform::CallStack stack_;
};

}  // namespace qd

#endif
