// The brush worker of one document and its dab queue. Pointer input appends dabs on the
// user-interface thread; the worker thread only watches the queue's count and, for every queued
// dab, hands one pass to the user-interface thread: take one dab and paint it, then make sure the
// view's repaint timer runs. Each hand-over paints at most one dab, so the user-interface thread
// handles input between two dabs.
//
// The hand-over is our own and free of Qt: the worker posts the call, wakes the user-interface
// thread through a function the document gives (which posts an event to it), and blocks until the
// call has run, getting back any exception it raised. The user-interface thread serves hand-overs
// from its event loop (Serve) and while it waits for the worker to end (the destructor), so a
// document closed mid-stroke never deadlocks and never paints into freed surfaces.
#pragma once

#include "ptvCompositor.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace ptv {

// What the worker paints on: the document. Both run on the user-interface thread.
class TDabTarget {
public:
    virtual void PaintDab(const TDab& dab) = 0;
    virtual void ScheduleRedraw() = 0;

protected:
    ~TDabTarget() = default;
};

// A synchronous call from one thread onto the user-interface thread.
class THandOver {
public:
    // wake is called on the worker thread after a call was posted; it must make the user-interface
    // thread call Serve soon (for a window: post it an event).
    explicit THandOver(std::function<void()> wake);

    // Worker thread: runs call on the user-interface thread and waits for it; an exception the
    // call raised is raised here again.
    void Run(const std::function<void()>& call);

    // User-interface thread: runs the posted call, if there is one. Returns whether it ran one.
    bool Serve();

    // User-interface thread, while dabs keep coming: promises that this thread will call
    // ServeSoon shortly (it has posted itself an event to do so), so the worker posts its next
    // call without waking it. ServeSoon waits up to patience for that call and serves it; when it
    // comes too late the promise lapses and the worker wakes this thread as usual.
    void ExpectNext();
    bool ServeSoon(std::chrono::microseconds patience);

    // User-interface thread: serves hand-overs until finished() holds. finished is checked under
    // the hand-over's lock, and Notify must be called (by the other thread) when it may have changed.
    void ServeUntil(const std::function<bool()>& finished);
    void Notify();

private:
    bool RunTaken(const std::function<void()>* call);

    std::function<void()> FWake;
    std::mutex FLock;
    std::condition_variable FChanged;
    const std::function<void()>* FPending = nullptr; // the posted call, until Serve takes it
    std::atomic<bool> FHasPending{false};            // FPending is set; for ServeSoon to spin on
    bool FServerComing = false;                      // ExpectNext's promise, under FLock
    // Set under FLock with FPending; atomic so that the worker can spin on it before it sleeps.
    std::atomic<bool> FDone{false};
    std::exception_ptr FError;
};

class TBrushThread {
public:
    static constexpr int QueueSize = 10000;

    // Starts the worker at once. doc is not owned; wake is the hand-over's wake-up.
    TBrushThread(TDabTarget* doc, std::function<void()> wake);
    // Sets the terminate flag and waits for the worker to end, serving hand-overs meanwhile: a
    // dab already handed over is painted (the document's surfaces are still intact), the rest
    // are discarded.
    ~TBrushThread();
    TBrushThread(const TBrushThread&) = delete;
    TBrushThread& operator=(const TBrushThread&) = delete;

    // User-interface thread only.
    void AddDab(std::int32_t X, std::int32_t Y, std::int32_t Strength); // dropped when full
    bool PopDab(TDab& dab);                                             // false on an empty queue
    void ClearQueue();
    void ProcessDab();     // pop one dab and paint it
    void ScheduleRedraw(); // the document's repaint timer on

    // The number of queued dabs; read by the worker and by the document.
    std::int32_t QueueCount() const { return FQueueCount.load(std::memory_order_acquire); }

    // The user-interface thread's side of the hand-over, for the document's event.
    THandOver& HandOver() { return FHandOver; }

private:
    void Execute();

    std::array<TDab, QueueSize> FQueue{};
    std::int32_t FQueueHead = 0;
    std::atomic<std::int32_t> FQueueCount{0};
    TDabTarget* FDoc;
    THandOver FHandOver;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    // The idle worker sleeps on this; AddDab (on an empty queue) and the destructor wake it.
    std::mutex FSleepLock;
    std::condition_variable FSleepWake;
    std::thread FThread; // last: started once everything above is ready
};

} // namespace ptv
