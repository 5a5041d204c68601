// The seccomp filters of kernel_refusals.h, built as one program: the architecture, the call's
// number and, when asked for, its second argument are compared in turn; the first that differs
// allows the call.
#include "kernel_refusals.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace qdtest {

namespace {

bool Refuse(long nr, const std::uint32_t* op, int error) {
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    constexpr std::uint32_t kArch = 0;
    return false;
#endif
    // Each comparison jumps to the last instruction, the one that allows, when it differs.
    std::vector<sock_filter> program;
    const auto compare = [&program](std::uint32_t offset, std::uint32_t value) {
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0));
    };
    compare(offsetof(struct seccomp_data, arch), kArch);
    compare(offsetof(struct seccomp_data, nr), static_cast<std::uint32_t>(nr));
    if (op != nullptr) compare(offsetof(struct seccomp_data, args[1]), *op);
    program.push_back(
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const std::size_t allow = program.size() - 1;
    for (std::size_t i = 1; i < allow; i += 2)
        program[i].jf = static_cast<unsigned char>(allow - (i + 1));
    struct sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace

bool RefuseSystemCall(long nr, int error) { return Refuse(nr, nullptr, error); }

bool RefuseSystemCallOperation(long nr, std::uint32_t op, int error) {
    return Refuse(nr, &op, error);
}

}  // namespace qdtest
