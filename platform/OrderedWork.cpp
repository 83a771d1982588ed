#include "platform/OrderedWork.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace platform {

namespace {

// Threads kept for the next work once theirs is done. Starting and ending
// a thread costs more than much of the work: its end gives its stack back,
// and the system then stops every thread of the process to flush its
// address cache. Threads are never kept waiting for one another's jobs: a
// job finds an idle thread or gets a new one, so jobs that wait on each
// other all run.
class TThreadCache {
public:
    static TThreadCache& Get() {
        // Never destroyed: idle threads still wait on it while the process ends.
        static TThreadCache* cache = new TThreadCache;
        return *cache;
    }

    void Start(std::function<void()> job) {
        std::unique_lock lock(FMutex);
        if (FIdle == 0) {
            ++FIdle;  // the new thread counts as idle until it takes a job
            std::thread([this] { Serve(); }).detach();
        }
        FJobs.push_back(std::move(job));
        --FIdle;
        FJobReady.notify_one();
    }

private:
    void Serve() {
        std::unique_lock lock(FMutex);
        for (;;) {
            FJobReady.wait(lock, [&] { return !FJobs.empty(); });
            std::function<void()> job = std::move(FJobs.front());
            FJobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the job holds goes before the thread is idle
            lock.lock();
            ++FIdle;
        }
    }

    std::mutex FMutex;
    std::condition_variable FJobReady;
    std::deque<std::function<void()>> FJobs;
    int FIdle = 0;
};

}  // namespace

int UsableCores() {
#ifdef __linux__
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0 && CPU_COUNT(&cores) > 0)
        return CPU_COUNT(&cores);
#endif
    return int(std::thread::hardware_concurrency());
}

void StartKeptThread(std::function<void()> job) { TThreadCache::Get().Start(std::move(job)); }

void ForEachPart(std::size_t parts, const std::function<void(std::size_t part)>& run) {
    if (parts == 0)
        return;
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = parts - 1;
    std::exception_ptr error;
    auto guarded = [&](std::size_t part) {
        try {
            run(part);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!error)
                error = std::current_exception();
        }
    };
    for (std::size_t k = 1; k < parts; ++k)
        StartKeptThread([&, k] {
            guarded(k);
            std::lock_guard lock(mutex);
            if (--running == 0)
                ended.notify_one();
        });
    guarded(0);
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return running == 0; });
    if (error)
        std::rethrow_exception(error);
}

}  // namespace platform
