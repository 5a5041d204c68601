// The symbol reader of the call stacks across fork(): a child forked while another thread
// describes a stack (holding the symbol lock, halfway through it, or inside libdw's own work)
// describes its own stacks at once, with the names, as a fresh process would. And a process
// without memory for the reader's own stack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "child.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "system_call_faults.h"

extern "C" __attribute__((noinline)) int QdForkStackTarget(int v) {
    asm volatile("");
    return v * 3 + 1;
}

namespace qd {
namespace platform {
namespace {

constexpr int kFrames = 4;
constexpr int kForks = 10;

// A stack of return addresses inside QdForkStackTarget: the reader looks up the byte before
// each, which is the function's first.
CallStack TargetStack() {
    int (*target)(int) = &QdForkStackTarget;
    std::uintptr_t address = 0;
    std::memcpy(&address, &target, sizeof address);
    address += 1;
    CallStack stack{};
    stack.count = kFrames;
    for (int i = 0; i < kFrames; ++i) std::memcpy(&stack.frames[i], &address, sizeof address);
    return stack;
}

void CountNamed(int, const FrameInfo& frame, void* context) {
    if (std::strcmp(frame.function, "QdForkStackTarget") == 0) ++*static_cast<int*>(context);
}

bool DescribesTarget() {
    int named = 0;
    DescribeStack(TargetStack(), &CountNamed, &named);
    return named == kFrames;
}

// Holds the describing thread inside its first frame, under the symbol lock, until released.
struct Pause {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
};

void PauseInFirstFrame(int index, const FrameInfo&, void* context) {
    auto* pause = static_cast<Pause*>(context);
    if (index != 0) return;
    pause->inside = true;
    while (!pause->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int ChildDescribes() {
    alarm(60);  // a lock left taken would hold the child for good
    return DescribesTarget() ? 0 : 1;
}

TEST(CallStack, AChildForkedWhileAnotherThreadDescribesAStackDescribesItsOwn) {
    // The symbol information is loaded and this program's read: the child inherits a session.
    ASSERT_TRUE(DescribesTarget());

    Pause pause;
    std::thread describer([&] { DescribeStack(TargetStack(), &PauseInFirstFrame, &pause); });
    while (!pause.inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int status = qdtest::RunInChild(&ChildDescribes);
    pause.release = true;
    describer.join();
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;

    // Forks at whatever point a thread that describes stacks all the time has reached.
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop) DescribesTarget();
    });
    for (int i = 0; i < kForks; ++i) {
        const int forked = qdtest::RunInChild(&ChildDescribes);
        EXPECT_TRUE(qdtest::ExitedWith(forked, 0)) << "fork " << i << ": " << forked;
    }
    stop = true;
    busy.join();
    EXPECT_TRUE(DescribesTarget());
}

struct Seen {
    int inModule = 0;
    int withSource = 0;  // a source file, which only the module's files tell
};

void CountSeen(int, const FrameInfo& frame, void* context) {
    auto* seen = static_cast<Seen*>(context);
    if (frame.modulePath[0] != '\0') ++seen->inModule;
    if (frame.file[0] != '\0') ++seen->withSource;
}

// Without memory for the reader's own stack, a stack is still described, from the loader's
// list of modules and its dynamic symbols only, which take little of the caller's stack: no
// module's file is read. The next stack, with memory, is described from the files again.
TEST(CallStack, WithoutItsOwnStackAStackIsDescribedFromTheLoaderOnly) {
    QD_IN_CHILD();  // a fresh process, which has not mapped that stack yet
    posix::ArmSystemCallFault({posix::SysCall::kMmap, 1, ENOMEM, 0});
    Seen without;
    DescribeStack(TargetStack(), &CountSeen, &without);
    const int refused = posix::SystemCallFaultsFired();
    posix::RestoreSystemCalls();
    EXPECT_GT(refused, 0);
    EXPECT_EQ(without.inModule, kFrames);
    EXPECT_EQ(without.withSource, 0);
    Seen with;
    DescribeStack(TargetStack(), &CountSeen, &with);
    EXPECT_EQ(with.inModule, kFrames);
    EXPECT_EQ(with.withSource, kFrames);
}

}  // namespace
}  // namespace platform
}  // namespace qd
