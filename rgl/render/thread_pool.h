#ifndef RGL_RENDER_THREAD_POOL_H
#define RGL_RENDER_THREAD_POOL_H

#include <cstddef>
#include <functional>

namespace rgl {

// Runs task(index, worker) for every index in [0, count) on `threads` threads, the calling one
// included; worker is in [0, threads) and names the thread, so each can keep its own scratch.
// Tasks are handed out in index order as threads become free. The first exception a task
// throws is rethrown here once every thread has stopped. The helper threads are the process's
// own, started when first needed and kept for every later call; a task may call this again.
void parallelFor(unsigned threads, std::size_t count,
                 const std::function<void(std::size_t index, unsigned worker)>& task);

// The cores this process may run on (its CPU affinity, where the system tells it), at least
// 1: the default number of threads. More threads than that only take turns on them.
unsigned availableCores();

}  // namespace rgl

#endif
