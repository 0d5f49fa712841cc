#include "render/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace rgl {

namespace {

// One call of parallelFor: its tasks, handed out by index to the caller and to whichever
// helpers join it.
struct Job {
    const std::function<void(std::size_t, unsigned)>* task = nullptr;
    std::size_t count = 0;
    unsigned wanted = 0;   // helpers it can use besides the caller
    unsigned joined = 0;   // helpers that took a worker number; guarded by the pool's mutex
    unsigned running = 0;  // helpers still in it; guarded by the pool's mutex
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;

    void work(unsigned worker) {
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count || failed.load(std::memory_order_relaxed)) return;
            try {
                (*task)(index, worker);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
                return;
            }
        }
    }
};

// The process's helper threads, started when a call first needs them and kept for every
// later call: a frame's stages, and every frame after, start none of their own. Calls from
// several threads at once, and calls from inside a task, share them; a caller always works
// on its own job too, so a job finishes even when every helper is busy elsewhere.
class Pool {
  public:
    void run(Job& job, unsigned helpers) {
        job.wanted = helpers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            grow(helpers);
            if (!threads_.empty()) queue_.push_back(&job);
        }
        if (helpers >= idle_.load(std::memory_order_relaxed))
            wake_.notify_all();
        else
            for (unsigned i = 0; i < helpers; ++i) wake_.notify_one();
        job.work(0);
        std::unique_lock<std::mutex> lock(mutex_);
        // Every index is handed out: no helper joins now, and those in it finish their task.
        for (auto it = queue_.begin(); it != queue_.end(); ++it)
            if (*it == &job) {
                queue_.erase(it);
                break;
            }
        done_.wait(lock, [&] { return job.running == 0; });
    }

  private:
    // At least `helpers` threads, as far as the system gives them.
    void grow(unsigned helpers) {
        while (threads_.size() < helpers && !cannotGrow_) {
            try {
                threads_.emplace_back([this] { loop(); });
            } catch (const std::system_error&) {
                cannotGrow_ = true;  // the threads there are, and the callers, do the work
            }
        }
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            Job* job = nullptr;
            for (Job* j : queue_)
                if (j->joined < j->wanted) {
                    job = j;
                    break;
                }
            if (!job) {
                idle_.fetch_add(1, std::memory_order_relaxed);
                wake_.wait(lock);
                idle_.fetch_sub(1, std::memory_order_relaxed);
                continue;
            }
            const unsigned worker = ++job->joined;
            ++job->running;
            if (job->joined == job->wanted)
                queue_.erase(std::find(queue_.begin(), queue_.end(), job));
            lock.unlock();
            job->work(worker);
            lock.lock();
            if (--job->running == 0) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job*> queue_;  // jobs that can still take a helper
    std::vector<std::thread> threads_;
    std::atomic<unsigned> idle_{0};
    bool cannotGrow_ = false;
};

// Never destroyed: its threads wait for work until the process ends, and a call made while
// the process exits (from a task, or another thread) still finds it.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

void parallelFor(unsigned threads, std::size_t count,
                 const std::function<void(std::size_t index, unsigned worker)>& task) {
    if (count == 0) return;
    if (threads < 1) threads = 1;
    if (threads > count) threads = unsigned(count);

    Job job;
    job.task = &task;
    job.count = count;
    if (threads == 1)
        job.work(0);
    else
        pool().run(job, threads - 1);
    if (job.error) std::rethrow_exception(job.error);
}

unsigned availableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        if (const int n = CPU_COUNT(&set); n > 0) return unsigned(n);
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace rgl
