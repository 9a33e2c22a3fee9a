#include "ptvParallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ptv {

namespace {

// At most this many workers beside the caller: the pixel jobs are memory-bound well before.
constexpr int MaxWorkers = 7;

class TPool {
public:
    TPool() {
        const int hardware = int(std::thread::hardware_concurrency());
        const int workers = std::clamp(hardware - 1, 0, MaxWorkers);
        FThreads.reserve(std::size_t(workers));
        for (int i = 0; i < workers; ++i)
            FThreads.emplace_back([this] { Work(); });
    }

    ~TPool() {
        {
            std::lock_guard lock(FLock);
            FStopping = true;
        }
        FWake.notify_all();
        for (std::thread& thread : FThreads)
            thread.join();
    }

    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;

    int Threads() const { return int(FThreads.size()) + 1; }

    void Run(int count, int parts, detail::TRangeBody invoke, const void* body) {
        std::lock_guard turn(FTurn); // one job at a time
        {
            std::lock_guard lock(FLock);
            FCount = count;
            FParts = parts;
            FInvoke = invoke;
            FBody = body;
            FNextPart.store(0, std::memory_order_relaxed);
            FPartsDone = 0;
            FError = nullptr;
            ++FGeneration;
        }
        FWake.notify_all();
        RunParts();
        std::exception_ptr error;
        {
            // Done when every part is, and no worker is still looking at this job's numbers.
            std::unique_lock lock(FLock);
            FFinished.wait(lock, [&] { return FPartsDone == FParts && FActive == 0; });
            FInvoke = nullptr;
            error = std::exchange(FError, nullptr);
        }
        if (error)
            std::rethrow_exception(error);
    }

private:
    // Claims parts of the current job until none is left. Called with the job's numbers stable:
    // by the caller, or by a worker counted in FActive.
    void RunParts() {
        for (;;) {
            const int part = FNextPart.fetch_add(1, std::memory_order_relaxed);
            if (part >= FParts)
                return;
            const int first = int(std::int64_t(FCount) * part / FParts);
            const int last = int(std::int64_t(FCount) * (part + 1) / FParts);
            std::exception_ptr error;
            try {
                FInvoke(FBody, first, last);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(FLock);
            if (error && !FError)
                FError = error;
            if (++FPartsDone == FParts)
                FFinished.notify_all();
        }
    }

    void Work() {
        std::uint64_t seen = 0;
        std::unique_lock lock(FLock);
        for (;;) {
            FWake.wait(lock, [&] { return FStopping || (FGeneration != seen && FInvoke != nullptr); });
            if (FStopping)
                return;
            seen = FGeneration;
            ++FActive;
            lock.unlock();
            RunParts();
            lock.lock();
            if (--FActive == 0)
                FFinished.notify_all();
        }
    }

    std::mutex FTurn;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FFinished;
    // The job, written under FLock before the generation changes.
    int FCount = 0;
    int FParts = 0;
    detail::TRangeBody FInvoke = nullptr;
    const void* FBody = nullptr;
    std::uint64_t FGeneration = 0;
    std::atomic<int> FNextPart{0};
    int FPartsDone = 0;
    int FActive = 0; // workers inside the current job
    std::exception_ptr FError;
    bool FStopping = false;
    std::vector<std::thread> FThreads; // last: started once everything above is ready
};

TPool& Pool() {
    static TPool pool;
    return pool;
}

std::atomic<int> ThreadLimit{0};

} // namespace

int ParallelThreads() {
    const int limit = ThreadLimit.load(std::memory_order_relaxed);
    if (limit == 1)
        return 1; // no need to start the pool
    const int threads = Pool().Threads();
    return limit > 0 ? std::min(limit, threads) : threads;
}

void SetParallelThreads(int threads) {
    ThreadLimit.store(std::max(threads, 0), std::memory_order_relaxed);
}

namespace detail {

void RunParallel(int count, int parts, TRangeBody invoke, const void* body) {
    Pool().Run(count, parts, invoke, body);
}

} // namespace detail

} // namespace ptv
