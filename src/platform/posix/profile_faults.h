// Fault injection for tests of the profile rewrite. Internal to the library; not exported.
#ifndef QD_PLATFORM_POSIX_PROFILE_FAULTS_H
#define QD_PLATFORM_POSIX_PROFILE_FAULTS_H

namespace qd {
namespace platform {
namespace posix {

// The steps of one rewrite, in order: the temporary file created, half of the new text
// written, all of it written, flushed to disk, renamed over the profile.
constexpr int kProfileRewriteSteps = 5;

// The process kills itself with SIGKILL at the nth step from now (counting across rewrites);
// 0 turns the countdown off. For tests only, so that a crash can be placed exactly.
void SetProfileRewriteFaultCountdown(int n);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
