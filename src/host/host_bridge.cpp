// NotifyHost: the notify record and the four argument VARIANTs of one host notification, each
// cleared by scope, in reverse order, also when an exception from the host passes through; the
// record is closed on every way out, also when the host ends the thread.
#include "host/host_bridge.h"

#include <cstdint>

#include "core/state/state.h"
#include "host/host_binding.h"
#include "output/reports.h"
#include "platform/platform.h"

namespace qd {

namespace {

// The host's entries; the caller removes the arguments.
using AppGetCurrentAppFn = void* (*)();
using OpenNotifyRecordFn = void (*)(void* app, void* record);
using CloseNotifyRecordFn = void (*)(void* app, int zero);
using NotifyFn = void (*)(int zero, const char* file, int line, int a, int b, int count, ...);

// The call site the host is told about.
constexpr int kNotifySiteLine = 1014;

class ScopedVariant {
public:
    ScopedVariant() { platform::VariantSetUI4(&slot_, 0); }
    ~ScopedVariant() { platform::VariantClearSlot(&slot_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    void SetUI4(std::uint32_t value) {
        platform::VariantClearSlot(&slot_);
        platform::VariantSetUI4(&slot_, value);
    }
    void SetBstr(const char* text) {
        platform::VariantClearSlot(&slot_);
        platform::VariantSetBstrFromAnsi(&slot_, text);
    }
    void Clear() { platform::VariantClearSlot(&slot_); }
    platform::VariantSlot* get() { return &slot_; }

private:
    platform::VariantSlot slot_;
};

void* CurrentApp() {
    HostBinding& host = State().host;
    if (host.currentApp == nullptr &&
        ResolveHostEntry(&host.appGetCurrentApp, "AppGetCurrentApp") != nullptr) {
        auto get = reinterpret_cast<AppGetCurrentAppFn>(host.appGetCurrentApp);
        CallIntoHost([&] { host.currentApp = get(); });
    }
    return host.currentApp;
}

// The record VARIANT holds the application handle (its low 32 bits: the type is VT_UI4).
// Opening is the constructor; closing is Close, called by NotifyHost on every way out, never by
// the destructor: a destructor may not let an exception out, and the host's close may raise one,
// or end the thread (pthread_exit), whose unwinding must pass on to the thread's start.
class NotifyRecord {
public:
    NotifyRecord(void* app, ScopedVariant& initial) : app_(app) {
        record_.SetUI4(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(app)));
        void* open =
            ResolveHostEntry(&State().host.openNotifyRecord, "NotifyEngineOpenNotifyRecord");
        if (open != nullptr) {
            auto openFn = reinterpret_cast<OpenNotifyRecordFn>(open);
            CallIntoHost([&] { openFn(app_, initial.get()); });
        }
    }
    NotifyRecord(const NotifyRecord&) = delete;
    NotifyRecord& operator=(const NotifyRecord&) = delete;
    platform::VariantSlot* get() { return record_.get(); }

    // Whatever the host's close raises passes out, the end of the thread included.
    void Close() {
        void* close =
            ResolveHostEntry(&State().host.closeNotifyRecord, "NotifyEngineCloseNotifyRecord");
        if (close == nullptr) return;
        auto closeFn = reinterpret_cast<CloseNotifyRecordFn>(close);
        CallIntoHost([&] { closeFn(app_, 0); });
    }

    // Closes while the thread is ending: an exception of the host's close is dropped, so that
    // the end goes on. (A host that ends the thread again there has called pthread_exit from a
    // cleanup of its own pthread_exit, which POSIX leaves undefined.)
    void CloseWhileTheThreadEnds() {
        try {
            Close();
        } catch (const platform::ThreadUnwind&) {
            throw;
        } catch (...) {
        }
    }

private:
    void* app_;
    ScopedVariant record_;
};

// The notification itself, with the four argument VARIANTs, cleared in reverse order when it
// returns or an exception passes.
void Notify(NotifyRecord& record, const char* path, int line, const char* text, int kind) {
    void* notify = ResolveHostEntry(&State().host.notify, "NotifyEngineNotify");
    if (notify == nullptr) return;
    // Destroyed in reverse order of declaration: kind, text, line, path.
    ScopedVariant vPath;
    ScopedVariant vLine;
    ScopedVariant vText;
    ScopedVariant vKind;
    vPath.SetBstr(path);
    vLine.SetUI4(static_cast<std::uint32_t>(line));
    vText.SetBstr(text);
    vKind.SetUI4(static_cast<std::uint32_t>(kind));
    auto notifyFn = reinterpret_cast<NotifyFn>(notify);
    CallIntoHost([&] {
        notifyFn(0, kOwnSourceName, kNotifySiteLine, 59, 1, 5, record.get(), vPath.get(),
                 vLine.get(), vText.get(), vKind.get());
    });
}

}  // namespace

void NotifyHost(const Message& m) {
    ScopedVariant initial;  // VT_UI4 holding 0
    NotifyRecord record(CurrentApp(), initial);
    initial.Clear();
    // The record is closed in a handler, not by unwinding: there the close may raise an
    // exception of its own (which replaces the host's) or end the thread.
    try {
        Notify(record, m.path, m.line, m.text, m.kind);
    } catch (const platform::ThreadUnwind&) {
        record.CloseWhileTheThreadEnds();
        throw;
    } catch (...) {
        record.Close();
        throw;
    }
    record.Close();
}

}  // namespace qd
