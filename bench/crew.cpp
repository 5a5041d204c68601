// The crew: barriers in an anonymous shared mapping, which threads and forked children see
// alike; the parent stands at both barriers, so it times exactly the batch.
#include "crew.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qdbench {

struct Crew::Shared {
    pthread_barrier_t start;
    pthread_barrier_t done;
    volatile int stop;
};

namespace {

bool InitBarrier(pthread_barrier_t* barrier, unsigned count) {
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    bool ok = pthread_barrier_init(barrier, &attr, count) == 0;
    pthread_barrierattr_destroy(&attr);
    return ok;
}

}  // namespace

Crew::Crew(Kind kind, int workers, long linesPerBatch, LineWriter writer, void* context)
    : kind_(kind),
      workers_(workers),
      linesPerBatch_(linesPerBatch),
      writer_(writer),
      context_(context) {
    void* map =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    shared_ = static_cast<Shared*>(map);
    shared_->stop = 0;
    const unsigned parties = static_cast<unsigned>(workers) + 1;
    if (!InitBarrier(&shared_->start, parties) || !InitBarrier(&shared_->done, parties)) {
        munmap(map, sizeof(Shared));
        shared_ = nullptr;
        return;
    }
    for (int w = 0; w < workers; ++w) {
        if (kind == kThreads) {
            threads_.emplace_back([this, w] { WorkerLoop(w); });
            continue;
        }
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("qd_bench: fork");
            std::abort();  // the barriers would wait for the missing worker forever
        }
        if (pid == 0) {
            WorkerLoop(w);
            _exit(0);
        }
        children_.push_back(pid);
    }
}

Crew::~Crew() {
    Finish();
    if (shared_ != nullptr) {
        pthread_barrier_destroy(&shared_->start);
        pthread_barrier_destroy(&shared_->done);
        munmap(shared_, sizeof(Shared));
    }
}

void Crew::WorkerLoop(int worker) {
    long seq = kFirstSeq;
    for (;;) {
        pthread_barrier_wait(&shared_->start);
        if (shared_->stop) return;
        for (long i = 0; i < linesPerBatch_; ++i) writer_(worker, seq++, context_);
        pthread_barrier_wait(&shared_->done);
    }
}

double Crew::RunBatch() {
    auto begin = std::chrono::steady_clock::now();
    pthread_barrier_wait(&shared_->start);
    pthread_barrier_wait(&shared_->done);
    auto end = std::chrono::steady_clock::now();
    ++batches_;
    return std::chrono::duration<double>(end - begin).count();
}

bool Crew::Finish() {
    if (finished_ || shared_ == nullptr) return true;
    finished_ = true;
    shared_->stop = 1;
    pthread_barrier_wait(&shared_->start);
    for (std::thread& t : threads_) t.join();
    bool ok = true;
    for (pid_t pid : children_) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

}  // namespace qdbench
