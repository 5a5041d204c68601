// The 64-bit count of milliseconds since the system started, widened from the 32-bit one where
// the system has no 64-bit count of its own (Windows XP): the step that counts the wraps (Win32
// backend only).
#ifndef QD_PLATFORM_WIN32_TICK_COUNT_H
#define QD_PLATFORM_WIN32_TICK_COUNT_H

namespace qd {
namespace platform {
namespace win32 {

// The wide count for the 32-bit count now, given the last wide count handed out: now in its low
// half, and the wraps so far in its high half, one more when now is below the last low half (the
// 32-bit count wrapped since, every 49.7 days). Right while the last count is less than one wrap
// old.
constexpr unsigned long long WidenTickCount(unsigned long long last, unsigned long now) {
    const unsigned long long wraps = last >> 32;
    const unsigned long lastLow = static_cast<unsigned long>(last & 0xffffffffull);
    return ((now < lastLow ? wraps + 1 : wraps) << 32) | now;
}

// The 32-bit count of the system widened so, from the first call of the process on
// (tick_count.cpp): what GetTickCount64 gives where the system has none.
unsigned long long __stdcall WidenedTickCount();

}  // namespace win32
}  // namespace platform
}  // namespace qd

#endif
