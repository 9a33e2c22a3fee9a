// The brush worker and its dab queue, without Qt: the test thread plays the user-interface thread.
// It receives the workers' wake-ups in a small fake event queue and serves their hand-overs from
// it, as the document's event handler does. Timeouts here only stop a broken build from hanging.
#include "uBrushThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ptv {
// Beside TDab, so that GoogleTest's assertions find them.
bool operator==(const TDab& a, const TDab& b) {
    return a.X == b.X && a.Y == b.Y && a.Strength == b.Strength;
}
void PrintTo(const TDab& dab, std::ostream* out) {
    *out << "{" << dab.X << ", " << dab.Y << ", " << dab.Strength << "}";
}
} // namespace ptv

using namespace ptv;

namespace {

constexpr auto Guard = std::chrono::seconds(60);

// Dab number i of a test stroke: every field differs, so a mixed-up field shows.
TDab TestDab(int i) {
    return TDab{i, -3 * i - 1, 65536 - i};
}

void AddTestDab(TBrushThread& worker, int i) {
    const TDab dab = TestDab(i);
    worker.AddDab(dab.X, dab.Y, dab.Strength);
}

// The document: records what the worker asked for, in order. Used on the test thread only.
struct TRecordingTarget : TDabTarget {
    enum TKind { Painted, Failed, Redraw };
    struct TEvent {
        TKind Kind;
        TDab Dab;
        bool operator==(const TEvent& other) const {
            return Kind == other.Kind && (Kind == Redraw || Dab == other.Dab);
        }
    };
    std::vector<TEvent> Events;
    std::set<int> FailingX; // PaintDab throws for these dabs
    bool ThrowNonStandard = false;

    void PaintDab(const TDab& dab) override {
        if (FailingX.count(dab.X)) {
            Events.push_back({Failed, dab});
            if (ThrowNonStandard)
                throw 42;
            throw std::runtime_error("cannot paint");
        }
        Events.push_back({Painted, dab});
    }
    void ScheduleRedraw() override { Events.push_back({Redraw, {}}); }

    std::vector<TDab> PaintedDabs() const {
        std::vector<TDab> dabs;
        for (const TEvent& event : Events)
            if (event.Kind == Painted)
                dabs.push_back(event.Dab);
        return dabs;
    }
    int Count(TKind kind) const {
        return int(
            std::count_if(Events.begin(), Events.end(), [&](const TEvent& e) { return e.Kind == kind; }));
    }
};

// The user-interface thread's event queue, reduced to a count of wake-ups.
class TFakeEventLoop {
public:
    std::function<void()> WakeFunction() {
        return [this] {
            std::lock_guard lock(FLock);
            ++FWakes;
            FPosted.notify_all();
        };
    }

    int Wakes() {
        std::lock_guard lock(FLock);
        return FWakes;
    }

    // Waits, without serving anything, until the workers have posted at least count wake-ups.
    bool WaitForWakes(int count) {
        std::unique_lock lock(FLock);
        return FPosted.wait_for(lock, Guard, [&] { return FWakes >= count; });
    }

    // The event loop: serves the workers' hand-overs until done() holds. Returns false when the
    // guard ran out first.
    bool RunUntil(const std::vector<TBrushThread*>& workers, const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + Guard;
        while (!done()) {
            bool served = false;
            for (TBrushThread* worker : workers)
                served = worker->HandOver().Serve() || served;
            if (served)
                continue;
            std::unique_lock lock(FLock);
            if (!FPosted.wait_until(lock, giveUp, [&] { return FWakes != FSeen; }))
                return done();
            FSeen = FWakes;
        }
        return true;
    }
    bool RunUntil(TBrushThread& worker, const std::function<bool()>& done) {
        return RunUntil({&worker}, done);
    }

private:
    std::mutex FLock;
    std::condition_variable FPosted;
    int FWakes = 0;
    int FSeen = 0;
};

struct TBrushThreadTest : testing::Test {
    TFakeEventLoop Loop;
    TRecordingTarget Target;
    std::unique_ptr<TBrushThread> Worker = std::make_unique<TBrushThread>(&Target, Loop.WakeFunction());
};

// ---- The queue ----------------------------------------------------------------------------------
// While these run, the worker sits in a hand-over that nobody serves, so the queue is ours alone.

TEST_F(TBrushThreadTest, KeepsTenThousandDabsAndDropsTheNext) {
    for (int i = 0; i < TBrushThread::QueueSize; ++i)
        AddTestDab(*Worker, i);
    EXPECT_EQ(Worker->QueueCount(), 10000);
    AddTestDab(*Worker, -1); // the 10,001st
    EXPECT_EQ(Worker->QueueCount(), 10000);

    TDab dab;
    ASSERT_TRUE(Worker->PopDab(dab));
    EXPECT_EQ(dab, TestDab(0));
    AddTestDab(*Worker, 10000); // fits in the slot just freed
    AddTestDab(*Worker, -2);    // does not
    EXPECT_EQ(Worker->QueueCount(), 10000);

    for (int i = 1; i <= 10000; ++i) {
        ASSERT_TRUE(Worker->PopDab(dab));
        ASSERT_EQ(dab, TestDab(i));
    }
    // Empty: nothing taken and the caller's dab left alone.
    EXPECT_FALSE(Worker->PopDab(dab));
    EXPECT_EQ(dab, TestDab(10000));
    EXPECT_EQ(Worker->QueueCount(), 0);
}

// Each round adds a batch, then takes a batch, checked against a plain double-ended queue that
// keeps at most 10,000 dabs. The batches are chosen to carry the head and the tail across slot
// 9,999 in different ways.
struct TWrapCase {
    const char* Name;
    friend void PrintTo(const TWrapCase& test, std::ostream* out) { *out << test.Name; }
    int Adds;
    int Pops;
    int Rounds;
    bool ClearMidway;
};

class TQueueWrapTest : public TBrushThreadTest, public testing::WithParamInterface<TWrapCase> {};

TEST_P(TQueueWrapTest, KeepsInsertionOrder) {
    const TWrapCase& test = GetParam();
    std::deque<TDab> model;
    int next = 0;
    for (int round = 0; round < test.Rounds; ++round) {
        if (test.ClearMidway && round == test.Rounds / 2) {
            Worker->ClearQueue();
            model.clear();
        }
        for (int i = 0; i < test.Adds; ++i, ++next) {
            AddTestDab(*Worker, next);
            if (model.size() < std::size_t(TBrushThread::QueueSize))
                model.push_back(TestDab(next));
        }
        ASSERT_EQ(Worker->QueueCount(), int(model.size())) << "round " << round;
        for (int i = 0; i < test.Pops; ++i) {
            TDab dab{-1, -1, -1};
            const bool taken = Worker->PopDab(dab);
            ASSERT_EQ(taken, !model.empty()) << "round " << round;
            if (taken) {
                ASSERT_EQ(dab, model.front()) << "round " << round << ", pop " << i;
                model.pop_front();
            }
        }
    }
    EXPECT_EQ(Worker->QueueCount(), int(model.size()));
}

INSTANTIATE_TEST_SUITE_P(Patterns, TQueueWrapTest,
                         testing::Values(TWrapCase{"OneInOneOutAllRoundTheRing", 1, 1, 20003, false},
                                         TWrapCase{"HeadStopsAtTheLastSlot", 9999, 9999, 4, false},
                                         TWrapCase{"FullRingDrainedRepeatedly", 10000, 10000, 3, false},
                                         TWrapCase{"OverfilledThenDrainedSlowly", 7000, 3001, 9, false},
                                         TWrapCase{"ClearedWhileWrapped", 6000, 2500, 8, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The worker ---------------------------------------------------------------------------------

TEST_F(TBrushThreadTest, PaintsQueuedDabsInOrderWithARedrawAfterEach) {
    // Two strokes, the second queued after the worker has gone idle again.
    const int batches[] = {300, 200};
    std::vector<TRecordingTarget::TEvent> expected;
    int next = 0;
    for (int batch : batches) {
        for (int i = 0; i < batch; ++i, ++next) {
            AddTestDab(*Worker, next);
            expected.push_back({TRecordingTarget::Painted, TestDab(next)});
            expected.push_back({TRecordingTarget::Redraw, {}});
        }
        ASSERT_TRUE(Loop.RunUntil(*Worker, [&] { return Target.Events.size() >= expected.size(); }));
    }
    Worker.reset();
    EXPECT_EQ(Target.Events, expected);
}

// The document keeps coming back for the next dab while a stroke drains (ExpectNext, ServeSoon).
// With little or no patience most of those promises lapse; the worker must then wake the loop
// itself, so every dab is still painted, in order, with a redraw after each.
TEST_F(TBrushThreadTest, ServingSoonLosesNoCallWhenPromisesLapse) {
    constexpr int Dabs = 500;
    for (int i = 0; i < Dabs; ++i)
        AddTestDab(*Worker, i);
    int round = 0;
    ASSERT_TRUE(Loop.RunUntil(*Worker, [&] {
        Worker->HandOver().ExpectNext();
        Worker->HandOver().ServeSoon(std::chrono::microseconds(round++ % 3 == 0 ? 0 : 20));
        return Target.Count(TRecordingTarget::Redraw) == Dabs;
    }));
    std::vector<TDab> expected;
    for (int i = 0; i < Dabs; ++i)
        expected.push_back(TestDab(i));
    EXPECT_EQ(Target.PaintedDabs(), expected);
    for (std::size_t i = 0; i < Target.Events.size(); ++i)
        EXPECT_EQ(Target.Events[i].Kind, i % 2 ? TRecordingTarget::Redraw : TRecordingTarget::Painted) << i;
}

struct TFailureCase {
    const char* Name;
    friend void PrintTo(const TFailureCase& test, std::ostream* out) { *out << test.Name; }
    std::set<int> FailingX;
    bool ThrowNonStandard;
};

class TPaintFailureTest : public TBrushThreadTest, public testing::WithParamInterface<TFailureCase> {};

TEST_P(TPaintFailureTest, LaterDabsStillPaint) {
    const int dabs = 12;
    Target.FailingX = GetParam().FailingX;
    Target.ThrowNonStandard = GetParam().ThrowNonStandard;
    std::vector<TRecordingTarget::TEvent> expected;
    for (int i = 0; i < dabs; ++i) {
        AddTestDab(*Worker, i);
        if (Target.FailingX.count(i)) {
            expected.push_back({TRecordingTarget::Failed, TestDab(i)}); // and no redraw after it
        } else {
            expected.push_back({TRecordingTarget::Painted, TestDab(i)});
            expected.push_back({TRecordingTarget::Redraw, {}});
        }
    }
    ASSERT_TRUE(Loop.RunUntil(*Worker, [&] {
        return Target.Count(TRecordingTarget::Painted) + Target.Count(TRecordingTarget::Failed) == dabs &&
               Worker->QueueCount() == 0;
    }));
    Worker.reset();
    EXPECT_EQ(Target.Events, expected); // every failing dab tried once, none retried
}

INSTANTIATE_TEST_SUITE_P(Failures, TPaintFailureTest,
                         testing::Values(TFailureCase{"First", {0}, false},
                                         TFailureCase{"Middle", {5}, false},
                                         TFailureCase{"Last", {11}, false},
                                         TFailureCase{"SeveralInARow", {3, 4, 5, 6}, false},
                                         TFailureCase{"Every", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
                                         TFailureCase{"NotAStandardException", {2, 7}, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The Escape key clears the queue while the worker already waits in a hand-over for a dab it saw.
// That pass finds what the queue holds when it runs: nothing, or the first dab of a new stroke.
class TClearDuringHandOverTest : public TBrushThreadTest, public testing::WithParamInterface<int> {};

TEST_P(TClearDuringHandOverTest, PaintsOnlyWhatIsQueuedWhenServed) {
    const int newDabs = GetParam();
    for (int i = 0; i < 5; ++i)
        AddTestDab(*Worker, i);
    ASSERT_TRUE(Loop.WaitForWakes(1)); // the pass is posted, not yet served
    Worker->ClearQueue();
    std::vector<TDab> expected;
    for (int i = 100; i < 100 + newDabs; ++i) {
        AddTestDab(*Worker, i);
        expected.push_back(TestDab(i));
    }

    ASSERT_TRUE(Worker->HandOver().Serve());
    ASSERT_TRUE(Loop.RunUntil(*Worker, [&] { return int(Target.PaintedDabs().size()) >= newDabs; }));
    Worker.reset();

    EXPECT_EQ(Target.PaintedDabs(), expected);
    // One redraw per pass: the pass that found the queue empty still switches the timer on.
    EXPECT_EQ(Target.Count(TRecordingTarget::Redraw), std::max(1, newDabs));
}

INSTANTIATE_TEST_SUITE_P(NewDabsAfterClear, TClearDuringHandOverTest, testing::Values(0, 1, 3));

// ---- Ending the worker --------------------------------------------------------------------------

struct TCloseCase {
    const char* Name;
    friend void PrintTo(const TCloseCase& test, std::ostream* out) { *out << test.Name; }
    int Queued;
    int ServedFirst;     // dabs the event loop paints before the document closes
    bool HandOverPosted; // wait until the worker sits in a hand-over nobody serves
};

class TCloseTest : public TBrushThreadTest, public testing::WithParamInterface<TCloseCase> {};

// Closing a document mid-stroke does not wait for the queue. Only the dab the worker has already
// handed over is painted, by the destructor itself; the sanitizer lanes check that nothing leaks
// or races, and the test's timeout that nothing hangs.
TEST_P(TCloseTest, PaintsAtMostTheDabInTheHandOver) {
    const TCloseCase& test = GetParam();
    for (int i = 0; i < test.Queued; ++i)
        AddTestDab(*Worker, i);
    ASSERT_TRUE(Loop.RunUntil(*Worker, [&] { return int(Target.PaintedDabs().size()) == test.ServedFirst; }));
    if (test.HandOverPosted) {
        ASSERT_TRUE(Loop.WaitForWakes(test.ServedFirst + 1));
    }

    Worker.reset();

    const std::vector<TDab> painted = Target.PaintedDabs();
    if (test.HandOverPosted) {
        ASSERT_EQ(int(painted.size()), test.ServedFirst + 1);
    } else {
        ASSERT_LE(int(painted.size()), std::min(test.Queued, test.ServedFirst + 1));
    }
    for (int i = 0; i < int(painted.size()); ++i)
        EXPECT_EQ(painted[i], TestDab(i));
}

INSTANTIATE_TEST_SUITE_P(Closing, TCloseTest,
                         testing::Values(TCloseCase{"Idle", 0, 0, false},
                                         TCloseCase{"BlockedInTheFirstHandOver", 5000, 0, true},
                                         TCloseCase{"BlockedMidStroke", 5000, 100, true},
                                         TCloseCase{"FullQueue", 10000, 0, true},
                                         TCloseCase{"RightAfterQueuing", 5000, 0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Many documents opened and closed: some closed before their worker has even started, the
// others side by side, half of them painting their strokes through one event loop and the rest
// closed mid-stroke with their hand-overs unserved.
TEST(TBrushThreadLifetime, ManyWorkersComeAndGo) {
    TFakeEventLoop loop;
    for (int i = 0; i < 200; ++i) {
        TRecordingTarget target;
        {
            TBrushThread worker(&target, loop.WakeFunction());
            if (i % 2)
                AddTestDab(worker, 0);
        }
        ASSERT_LE(target.PaintedDabs().size(), 1u);
    }

    constexpr int documents = 6;
    for (int round = 0; round < 30; ++round) {
        std::vector<TRecordingTarget> targets(documents);
        std::vector<std::unique_ptr<TBrushThread>> workers;
        std::vector<TBrushThread*> drained;
        for (int d = 0; d < documents; ++d) {
            workers.push_back(std::make_unique<TBrushThread>(&targets[d], loop.WakeFunction()));
            for (int i = 0; i < 4 * d; ++i)
                AddTestDab(*workers[d], i);
            if (d % 2 == 0)
                drained.push_back(workers[d].get());
        }
        ASSERT_TRUE(loop.RunUntil(drained, [&] {
            for (int d = 0; d < documents; d += 2)
                if (int(targets[d].PaintedDabs().size()) < 4 * d)
                    return false;
            return true;
        }));
        workers.clear();

        for (int d = 0; d < documents; ++d) {
            const std::vector<TDab> painted = targets[d].PaintedDabs();
            if (d % 2 == 0) {
                ASSERT_EQ(int(painted.size()), 4 * d) << "document " << d;
            } else {
                ASSERT_LE(painted.size(), 1u) << "document " << d;
            }
            for (int i = 0; i < int(painted.size()); ++i)
                ASSERT_EQ(painted[i], TestDab(i)) << "document " << d;
        }
    }
}

// ---- The hand-over on its own -------------------------------------------------------------------

struct THandOverCase {
    const char* Name;
    friend void PrintTo(const THandOverCase& test, std::ostream* out) { *out << test.Name; }
    int Throws; // 0: returns, 1: std::runtime_error, 2: an int
};

class THandOverTest : public testing::TestWithParam<THandOverCase> {};

// The call runs on the serving thread, the caller resumes only after it ran (what it wrote is
// visible without further locking) and gets back what it threw.
TEST_P(THandOverTest, RunsTheCallOnTheServingThreadAndCarriesBackItsError) {
    TFakeEventLoop loop;
    THandOver handOver(loop.WakeFunction());
    EXPECT_FALSE(handOver.Serve()); // nothing posted yet

    const int throws = GetParam().Throws;
    std::thread::id ranOn;
    int written = 0;
    int seenByCaller = -1;
    std::string caught;
    std::thread caller([&] {
        try {
            handOver.Run([&] {
                ranOn = std::this_thread::get_id();
                written = 7;
                if (throws == 1)
                    throw std::runtime_error("no canvas");
                if (throws == 2)
                    throw 3;
            });
            caught = "nothing";
        } catch (const std::runtime_error& error) {
            caught = error.what();
        } catch (int value) {
            caught = "int " + std::to_string(value);
        }
        seenByCaller = written;
    });
    ASSERT_TRUE(loop.WaitForWakes(1));
    const bool served = handOver.Serve();
    const bool servedAgain = handOver.Serve(); // a second wake-up for the same call finds nothing
    caller.join();
    EXPECT_TRUE(served);
    EXPECT_FALSE(servedAgain);

    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(seenByCaller, 7);
    const char* expected[] = {"nothing", "no canvas", "int 3"};
    EXPECT_EQ(caught, expected[throws]);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, THandOverTest,
                         testing::Values(THandOverCase{"Returns", 0}, THandOverCase{"ThrowsStd", 1},
                                         THandOverCase{"ThrowsInt", 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
