// A client that crashes, for the crash capture's tests: it initialises the library (whose
// profile the test wrote beside it), prints what the test checks the record against, and then
// fails in the way its first argument names. Each way of failing is a function of its own, so
// that the record's innermost frame in the client is known.
//
//   null-write, stack-overflow, thread-overflow (in a thread that reported first),
//   divide-by-zero, illegal-instruction, abort, uncaught (a std::runtime_error),
//   handler-before, handler-after (a SIGSEGV handler of the client's, installed before or after
//   the library's first initialisation; it says so on standard error and, before, exits 42),
//   host-notify (a null write in the host module's notification, under the library's lock),
//   fork (the child writes through null; the parent exits with the child's status),
//   fault-at-entry (a write through null by a function's very first instruction),
//   own-altstack-overflow (a stack overflow of a thread that set an alternate stack of its own,
//   of the system's usual size, before the library's first initialisation; it says whether that
//   stack is still the thread's after the initialisation),
//   dispositions (prints what is installed, with the key as the profile has it, then again
//   after an initialisation that reads DIAGNOSTIC_CRASH=0)
// Options before the way: --wait READY GO makes it create READY once initialised and wait for
// GO before it fails.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "QDDebugApi.h"
#include "korax17.h"

#define NOINLINE __attribute__((noinline))

namespace {

volatile int g_sink;
int* volatile g_null = nullptr;
volatile int g_zero = 0;

// ---- The ways of failing ---------------------------------------------------------------------

NOINLINE void CrashByNullWrite() { *g_null = 1; }

NOINLINE int Recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    // g_zero stays 0: the recursion ends with the stack.
    return g_zero == 0 ? Recurse(depth + 1) + frame[0] : depth;
}

NOINLINE void CrashByStackOverflow() { g_sink = Recurse(0); }

NOINLINE void CrashByDivision() { g_sink = 7 / g_zero; }

NOINLINE void CrashByIllegalInstruction() { __builtin_trap(); }

NOINLINE void CrashByAbort() { std::abort(); }

}  // namespace

// A function whose very first instruction writes through null, and one just before it: the
// fault's own address is FaultAtEntry's first byte, and the byte before it, where a return
// address's call would be looked up, is BeforeFaultAtEntry's.
#if defined(__x86_64__) || defined(__i386__)
extern "C" void FaultAtEntry();
asm(".text\n"
    ".globl BeforeFaultAtEntry\n.type BeforeFaultAtEntry, @function\n"
    "BeforeFaultAtEntry:\n    ret\n.size BeforeFaultAtEntry, . - BeforeFaultAtEntry\n"
    ".globl FaultAtEntry\n.type FaultAtEntry, @function\n"
    "FaultAtEntry:\n    movl $1, 0\n    ret\n.size FaultAtEntry, . - FaultAtEntry\n");
#else
extern "C" void FaultAtEntry() { *g_null = 1; }
#endif

namespace {

NOINLINE void CrashByUncaught() { throw std::runtime_error("the client's own what()"); }

void* OverflowingThread(void*) {
    g_sink = QDDebugGetMessagesCount();  // a thread the library sees
    CrashByStackOverflow();
    return nullptr;
}

NOINLINE void CrashInThread() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &OverflowingThread, nullptr) != 0) std::exit(5);
    pthread_join(thread, nullptr);
}

// ---- A handler of the client's ----------------------------------------------------------------

struct sigaction g_previous;

void Say(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

void HandlerThatExits(int) {
    Say("client handler ran\n");
    _exit(42);
}

// Passes the signal on as a careful handler does: to the handler it replaced, else to the
// default action (the fault then comes again).
void HandlerThatChains(int sig, siginfo_t* info, void* context) {
    Say("client handler ran\n");
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
    }
    signal(sig, SIG_DFL);
}

void InstallExitingHandler() {
    struct sigaction a {};
    a.sa_handler = &HandlerThatExits;
    sigaction(SIGSEGV, &a, &g_previous);
}

void InstallChainingHandler() {
    struct sigaction a {};
    a.sa_sigaction = &HandlerThatChains;
    a.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &a, &g_previous);
}

// ---- An alternate stack of the client's -------------------------------------------------------

char* g_ownStack = nullptr;

// SIGSTKSZ bytes, as a client sizes one, with a guard page below: a handler that needs more
// faults there instead of writing over whatever lies below.
void InstallOwnAltStack() {
    const long page = sysconf(_SC_PAGESIZE);
    void* m = mmap(nullptr, static_cast<std::size_t>(page) + SIGSTKSZ, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED || mprotect(m, static_cast<std::size_t>(page), PROT_NONE) != 0)
        std::exit(5);
    g_ownStack = static_cast<char*>(m) + page;
    stack_t s{};
    s.ss_sp = g_ownStack;
    s.ss_size = SIGSTKSZ;
    if (sigaltstack(&s, nullptr) != 0) std::exit(5);
}

NOINLINE void CrashByOverflowOnOwnAltStack() {
    stack_t s;
    sigaltstack(nullptr, &s);
    Say(s.ss_sp == g_ownStack ? "own alternate stack kept\n" : "own alternate stack replaced\n");
    CrashByStackOverflow();
}

// ---- The host module's notification ----------------------------------------------------------

void NullWriteFromNotify(void*) { CrashByNullWrite(); }

NOINLINE void CrashInNotify() {
    KoraxSetNotifyCallback(&NullWriteFromNotify, nullptr);
    QDDebugSetEnable(true);
    QDDebugSetAssertMode(MODE_NOTIFY);
    QD_ASSERT(g_zero != 0);
}

// ---- fork() ----------------------------------------------------------------------------------

NOINLINE int CrashInChild() {
    const pid_t child = fork();
    if (child < 0) return 5;
    if (child == 0) {
        CrashByNullWrite();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 6;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// ---- What is installed -----------------------------------------------------------------------

void PrintDispositions(const char* when) {
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    std::printf("%s:", when);
    for (int sig : signals) {
        struct sigaction a;
        sigaction(sig, nullptr, &a);
        std::printf(" %s", a.sa_handler == SIG_DFL ? "default" : "handler");
    }
    const bool runtimes = std::get_terminate() == &__gnu_cxx::__verbose_terminate_handler;
    stack_t alt;
    sigaltstack(nullptr, &alt);
    std::printf(" terminate=%s altstack=%s\n", runtimes ? "runtime" : "other",
                (alt.ss_flags & SS_DISABLE) != 0 ? "no" : "yes");
}

int Dispositions() {
    PrintDispositions("after-init");
    const char* ini = QDDebugGetIniFileName();
    std::FILE* f = ini != nullptr ? std::fopen(ini, "w") : nullptr;
    if (f == nullptr) return 5;
    std::fputs(
        "[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\nDIAGNOSTIC_MODE=1\r\n"
        "DIAGNOSTIC_CRASH=0\r\n",
        f);
    std::fclose(f);
    if (!QDDebugInit(false)) return 6;
    PrintDispositions("after-off");
    return 0;
}

// ---- The run ---------------------------------------------------------------------------------

bool Exists(const char* path) { return access(path, F_OK) == 0; }

// Says it is ready and waits (a minute at most) until it may go on.
bool ReadyThenWait(const char* ready, const char* go) {
    std::FILE* f = std::fopen(ready, "w");
    if (f == nullptr) return false;
    std::fclose(f);
    for (int i = 0; i < 6000 && !Exists(go); ++i) usleep(10000);
    return Exists(go);
}

struct Way {
    const char* name;
    void (*fail)();
    void* innermost;  // the client's function the record's innermost client frame lies in
};

const Way kWays[] = {
    {"null-write", &CrashByNullWrite, reinterpret_cast<void*>(&CrashByNullWrite)},
    {"stack-overflow", &CrashByStackOverflow, reinterpret_cast<void*>(&Recurse)},
    {"thread-overflow", &CrashInThread, reinterpret_cast<void*>(&Recurse)},
    {"divide-by-zero", &CrashByDivision, reinterpret_cast<void*>(&CrashByDivision)},
    {"illegal-instruction", &CrashByIllegalInstruction,
     reinterpret_cast<void*>(&CrashByIllegalInstruction)},
    {"abort", &CrashByAbort, reinterpret_cast<void*>(&CrashByAbort)},
    {"uncaught", &CrashByUncaught, reinterpret_cast<void*>(&CrashByUncaught)},
    {"handler-before", &CrashByNullWrite, reinterpret_cast<void*>(&CrashByNullWrite)},
    {"handler-after", &CrashByNullWrite, reinterpret_cast<void*>(&CrashByNullWrite)},
    {"host-notify", &CrashInNotify, reinterpret_cast<void*>(&CrashByNullWrite)},
    {"own-altstack-overflow", &CrashByOverflowOnOwnAltStack, reinterpret_cast<void*>(&Recurse)},
    {"fault-at-entry", &FaultAtEntry, reinterpret_cast<void*>(&FaultAtEntry)},
};

const Way* FindWay(const std::string& name) {
    for (const Way& w : kWays)
        if (name == w.name) return &w;
    return nullptr;
}

void* ModuleBase() {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(&CrashByNullWrite), &info) != 0 ? info.dli_fbase
                                                                          : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    const char* ready = nullptr;
    const char* go = nullptr;
    if (argc > 3 && std::strcmp(argv[1], "--wait") == 0) {
        ready = argv[2];
        go = argv[3];
        arg = 4;
    }
    const std::string way = arg < argc ? argv[arg] : "null-write";
    if (way == "handler-before") InstallExitingHandler();
    if (way == "own-altstack-overflow") InstallOwnAltStack();
    if (!QDDebugInit(false)) return 2;
    if (way == "handler-after") InstallChainingHandler();
    if (way == "dispositions") return Dispositions();
    if (way == "fork") {
        std::printf("innermost %p base %p\n", reinterpret_cast<void*>(&CrashByNullWrite),
                    ModuleBase());
        std::fflush(stdout);
        return CrashInChild();
    }
    const Way* w = FindWay(way);
    if (w == nullptr) return 3;
    std::printf("innermost %p base %p\n", w->innermost, ModuleBase());
    std::fflush(stdout);
    if (ready != nullptr && !ReadyThenWait(ready, go)) return 4;
    w->fail();
    return 0;
}
