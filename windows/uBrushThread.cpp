#include "uBrushThread.h"

// Standard library only (no Qt here): ThreadSanitizer must see every synchronisation of the
// hand-over, and Debian's Qt is not instrumented.
#include <chrono>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ptv {

namespace {

using namespace std::chrono_literals;

// The destructor's safety net while it waits for the worker.
constexpr auto PollInterval = 10ms;
// How long the worker spins for an answer before it blocks. A served hand-over usually comes back
// within a few tens of microseconds; sleeping on the condition variable and being woken would cost
// about as much again per dab.
constexpr auto SpinTime = 50us;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

// ---- THandOver ----------------------------------------------------------------------------------

THandOver::THandOver(std::function<void()> wake) : FWake(std::move(wake)) {}

void THandOver::Run(const std::function<void()>& call) {
    bool wake;
    {
        std::lock_guard lock(FLock);
        FPending = &call;
        FHasPending.store(true, std::memory_order_release);
        FDone.store(false, std::memory_order_relaxed);
        FError = nullptr;
        wake = !FServerComing; // else the user-interface thread is on its way (ExpectNext)
        // The destructor may already be waiting in ServeUntil.
        FChanged.notify_all();
    }
    try {
        if (wake)
            FWake();
    } catch (...) {
        // Withdraw the call if nobody has taken it yet; once taken, it runs and we wait as usual.
        std::lock_guard lock(FLock);
        if (FPending == &call) {
            FPending = nullptr;
            throw;
        }
    }

    const auto spinEnd = std::chrono::steady_clock::now() + SpinTime;
    for (unsigned spins = 0; !FDone.load(std::memory_order_acquire); ++spins) {
        CpuRelax();
        if (spins % 64 == 63 && std::chrono::steady_clock::now() >= spinEnd)
            break; // the clock is read now and then only: it costs more than a look at the flag
    }
    if (!FDone.load(std::memory_order_acquire)) {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FDone.load(std::memory_order_relaxed); });
    }

    // FError was written before FDone was set; nothing touches it again until our next Run.
    if (std::exception_ptr error = std::exchange(FError, nullptr))
        std::rethrow_exception(error);
}

bool THandOver::Serve() {
    const std::function<void()>* call;
    {
        std::lock_guard lock(FLock);
        // Taken at once, so that a wake-up arriving late, or a nested event loop inside the call,
        // finds nothing to run twice.
        call = std::exchange(FPending, nullptr);
        FHasPending.store(false, std::memory_order_relaxed);
    }
    return RunTaken(call);
}

void THandOver::ExpectNext() {
    std::lock_guard lock(FLock);
    FServerComing = true;
}

bool THandOver::ServeSoon(std::chrono::microseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    for (unsigned spins = 0; !FHasPending.load(std::memory_order_acquire); ++spins) {
        CpuRelax();
        if (spins % 64 == 63 && std::chrono::steady_clock::now() >= end)
            break;
    }
    const std::function<void()>* call;
    {
        // Under the lock the worker either has posted (and the call is taken here) or will see
        // the promise gone and wake this thread itself: no call is left unserved.
        std::lock_guard lock(FLock);
        FServerComing = false;
        call = std::exchange(FPending, nullptr);
        FHasPending.store(false, std::memory_order_relaxed);
    }
    return RunTaken(call);
}

bool THandOver::RunTaken(const std::function<void()>* call) {
    if (call == nullptr)
        return false;

    std::exception_ptr error;
    try {
        (*call)();
    } catch (...) {
        error = std::current_exception();
    }

    std::lock_guard lock(FLock);
    FError = std::move(error);
    FDone.store(true, std::memory_order_release);
    FChanged.notify_all();
    return true;
}

void THandOver::ServeUntil(const std::function<bool()>& finished) {
    for (;;) {
        Serve();
        std::unique_lock lock(FLock);
        if (finished())
            return;
        // The timeout is only a safety net: Run and Notify both signal FChanged.
        FChanged.wait_for(lock, PollInterval, [&] { return FPending != nullptr || finished(); });
    }
}

void THandOver::Notify() {
    std::lock_guard lock(FLock);
    FChanged.notify_all();
}

// ---- TBrushThread -------------------------------------------------------------------------------

TBrushThread::TBrushThread(TDabTarget* doc, std::function<void()> wake)
    : FDoc(doc), FHandOver(std::move(wake)), FThread([this] { Execute(); }) {}

TBrushThread::~TBrushThread() {
    {
        std::lock_guard lock(FSleepLock);
        FTerminated.store(true, std::memory_order_release);
    }
    FSleepWake.notify_all();
    // A worker blocked in a hand-over needs us to serve it before it can see the flag.
    FHandOver.ServeUntil([this] { return FFinished.load(std::memory_order_acquire); });
    FThread.join();
}

void TBrushThread::AddDab(std::int32_t X, std::int32_t Y, std::int32_t Strength) {
    // Only this thread changes the count, so a relaxed read of our own value is exact.
    const std::int32_t count = FQueueCount.load(std::memory_order_relaxed);
    if (count >= QueueSize)
        return;
    FQueue[(FQueueHead + count) % QueueSize] = TDab{X, Y, Strength};
    FQueueCount.store(count + 1, std::memory_order_release);
    if (count == 0) {
        // The worker may be asleep on an empty queue. Taking the lock orders this with its look at
        // the count, so the wake-up cannot fall between that look and its sleep.
        { std::lock_guard lock(FSleepLock); }
        FSleepWake.notify_one();
    }
}

bool TBrushThread::PopDab(TDab& dab) {
    const std::int32_t count = FQueueCount.load(std::memory_order_relaxed);
    if (count <= 0)
        return false;
    dab = FQueue[FQueueHead];
    FQueueHead = (FQueueHead + 1) % QueueSize;
    FQueueCount.store(count - 1, std::memory_order_release);
    return true;
}

void TBrushThread::ClearQueue() {
    FQueueHead = 0;
    FQueueCount.store(0, std::memory_order_release);
}

void TBrushThread::ProcessDab() {
    TDab dab;
    if (PopDab(dab))
        FDoc->PaintDab(dab);
}

void TBrushThread::ScheduleRedraw() {
    FDoc->ScheduleRedraw();
}

// Worker thread. It reads nothing but the queue's count; a stale count costs at most one
// hand-over that finds the queue empty and paints nothing. On an empty queue it sleeps until
// AddDab or the destructor wakes it.
void TBrushThread::Execute() {
    // One hand-over per dab carries both steps: the redraw is only a timer switch, and a round trip
    // to the user-interface thread is the dearest part of a dab here. Made once: a lambda holding
    // only this allocates nothing.
    const std::function<void()> pass = [this] {
        ProcessDab();
        ScheduleRedraw(); // not reached when painting the dab threw
    };
    while (!FTerminated.load(std::memory_order_acquire)) {
        if (QueueCount() <= 0) {
            // Asleep until a dab is queued or the end is asked for: an idle document costs nothing.
            std::unique_lock lock(FSleepLock);
            FSleepWake.wait(
                lock, [this] { return FTerminated.load(std::memory_order_relaxed) || QueueCount() > 0; });
            continue;
        }
        try {
            FHandOver.Run(pass);
        } catch (...) {
            // A dab that failed to paint is already off the queue: drop it and go on with the next.
        }
    }
    FFinished.store(true, std::memory_order_release);
    FHandOver.Notify();
}

} // namespace ptv
