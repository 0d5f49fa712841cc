#include "render/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <sched.h>
#include <unistd.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rgl {
namespace {

// The threads of this process, as the system lists them.
std::size_t processThreads() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Every index runs once, on a worker number below the thread count that names one thread
// for the whole call, whatever the counts.
TEST(ParallelFor, RunsEachIndexOnceOnNamedWorkers) {
    struct Case {
        unsigned threads;
        std::size_t count;
    };
    for (const Case c : {Case{1, 10}, Case{4, 1}, Case{4, 3}, Case{4, 1000}, Case{0, 5},
                         Case{16, 64}, Case{3, 0}}) {
        std::vector<std::atomic<int>> runs(c.count);
        std::vector<std::thread::id> owner(std::max(1u, c.threads));
        std::mutex mutex;
        bool consistent = true, inRange = true;
        parallelFor(c.threads, c.count, [&](std::size_t index, unsigned worker) {
            runs[index].fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex);
            if (worker >= owner.size()) {
                inRange = false;
                return;
            }
            if (owner[worker] == std::thread::id()) owner[worker] = std::this_thread::get_id();
            consistent = consistent && owner[worker] == std::this_thread::get_id();
        });
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << c.threads << " threads, index " << i;
        EXPECT_TRUE(inRange) << c.threads << " threads";
        EXPECT_TRUE(consistent) << c.threads << " threads";
        if (owner[0] != std::thread::id()) {
            EXPECT_EQ(owner[0], std::this_thread::get_id()) << "worker 0 is the caller";
        }
    }
}

TEST(ParallelFor, RethrowsTheFirstFailureAndStopsHandingOutTasks) {
    std::atomic<std::size_t> ran{0};
    // The other tasks take a while, so that all of them running before the failure is seen
    // would take seconds, not the moment a loaded machine may keep the failing thread waiting.
    EXPECT_THROW(parallelFor(4, 100000,
                             [&](std::size_t index, unsigned) {
                                 ran.fetch_add(1);
                                 if (index == 10) throw std::runtime_error("task 10");
                                 std::this_thread::sleep_for(std::chrono::microseconds(20));
                             }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 100000u);
    // The threads are still there for the next call, which runs in full.
    std::atomic<std::size_t> after{0};
    parallelFor(4, 1000, [&](std::size_t, unsigned) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 1000u);
}

// Calls from inside a task, and from several threads at once, share the helpers without
// waiting on one another for ever.
TEST(ParallelFor, NestedAndConcurrentCallsFinish) {
    std::atomic<std::size_t> inner{0};
    parallelFor(4, 16, [&](std::size_t, unsigned) {
        parallelFor(4, 16, [&](std::size_t, unsigned) { inner.fetch_add(1); });
    });
    EXPECT_EQ(inner.load(), 256u);

    std::atomic<std::size_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int call = 0; call < 50; ++call)
                parallelFor(3, 20, [&](std::size_t, unsigned) { total.fetch_add(1); });
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(total.load(), 4u * 50 * 20);
}

// A frame runs many calls one after another: they reuse the threads the first one started
// (the system's thread ids, which a fresh thread does not share with one just ended).
TEST(ParallelFor, StartsItsThreadsOnceForEveryCall) {
    std::mutex mutex;
    std::set<pid_t> seen;
    auto call = [&] {
        parallelFor(6, 600, [&](std::size_t, unsigned) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(gettid());
        });
    };
    call();
    const std::size_t threads = processThreads();
    for (int i = 0; i < 200; ++i) call();
    EXPECT_EQ(processThreads(), threads);
    EXPECT_LE(seen.size(), threads);
}

// The default thread count follows the cores the process may use (taskset, a container's
// CPU set), not the machine's: more threads than cores only take turns on them.
TEST(AvailableCores, FollowsTheAffinity) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(availableCores(), unsigned(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(availableCores(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace rgl
