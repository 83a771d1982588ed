/*
 * Tests RunOrdered<Item, Result>(workers, pending, produce, work, take). produce calls submit for
 * each item, and submit returns false once the run has ended. work(item, index) runs on worker
 * threads. take receives results on the calling thread in submission order and returns false to
 * end the run. Failures in any part end the run with their exception. It also covers ForEachPart,
 * UsableCores and WorkerCount on one core, worker index exclusivity, and runs from several threads
 * at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "platform/OrderedWork.h"

using platform::RunOrdered;

namespace {

// Items whose work takes uneven time, so that later ones often finish first.
int SlowSquare(int& item) {
    // Multiples of 7 sleep 200 µs × (item % 5): item 14 sleeps 800 µs, while item 35 does not
    // sleep. Neighbours of slow items therefore finish first, and ordering has real work to do.
    if (item % 7 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (item % 5)));
    return item * item;
}

TEST(OrderedWork, ResultsComeInSubmissionOrderOnTheCallingThread) {
    for (const int workers : {1, 3, 8}) {
        // A pending bound of 1 forces a strict hand-off, while 64 lets many results finish out of
        // order. Every pairing must give 0², 1², …, 499² in order.
        for (const std::size_t pending : {std::size_t(1), std::size_t(4), std::size_t(64)}) {
            std::vector<int> taken;
            const std::thread::id caller = std::this_thread::get_id();
            bool elsewhere = false;
            RunOrdered<int, int>(
                workers, pending,
                [](const std::function<bool(int)>& submit) {
                    for (int i = 0; i < 500; ++i)
                        submit(i);
                },
                [](int& item, int) { return SlowSquare(item); },
                [&](int& r) {
                    // Records whether take ever ran on a thread other than the caller's.
                    elsewhere = elsewhere || std::this_thread::get_id() != caller;
                    taken.push_back(r);
                    return true;
                });
            ASSERT_EQ(taken.size(), 500u) << workers << " " << pending;
            for (int i = 0; i < 500; ++i)
                ASSERT_EQ(taken[std::size_t(i)], i * i) << workers << " " << pending;
            EXPECT_FALSE(elsewhere);
        }
    }
}

TEST(OrderedWork, NothingToDoEndsAtOnce) {
    int taken = 0;
    // When produce submits nothing, take is never called and the run returns.
    RunOrdered<int, int>(
        4, 4, [](const std::function<bool(int)>&) {}, [](int& i, int) { return i; },
        [&](int&) { return ++taken, true; });
    EXPECT_EQ(taken, 0);
}

// Whichever part fails, the run ends with that exception, every thread
// joined, and no result after the failed item taken.
TEST(OrderedWork, AFailureAnywhereEndsTheRunWithItsException) {
    enum class TWhere { Work, Take, Produce };
    for (const TWhere where : {TWhere::Work, TWhere::Take, TWhere::Produce}) {
        std::vector<int> taken;
        std::atomic<int> produced{0};
        auto run = [&] {
            // Four workers with at most 8 pending. A throw at item 50 in work or take must leave
            // exactly items 0–49 taken and must make submit refuse before the producer reaches
            // 100000. When produce throws, only the in-order prefix of what was taken is checked.
            RunOrdered<int, int>(
                         4, 8,
                         [&](const std::function<bool(int)>& submit) {
                             for (int i = 0; i < 100000; ++i) {
                                 if (where == TWhere::Produce && i == 50)
                                     throw std::runtime_error("produce");
                                 if (!submit(i))
                                     return;
                                 ++produced;
                             }
                         },
                         [&](int& i, int) {
                             if (where == TWhere::Work && i == 50)
                                 throw std::runtime_error("work");
                             return i;
                         },
                         [&](int& r) {
                             if (where == TWhere::Take && r == 50)
                                 throw std::runtime_error("take");
                             taken.push_back(r);
                             return true;
                         });
        };
        EXPECT_THROW(run(), std::runtime_error) << int(where);
        if (where != TWhere::Produce) {
            ASSERT_EQ(taken.size(), 50u) << int(where);
            EXPECT_LT(produced.load(), 100000) << "the producer was not stopped";
        }
        for (std::size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], int(i));
    }
}

TEST(OrderedWork, TakeCanEndTheRunEarly) {
    std::atomic<int> produced{0};
    int taken = 0;
    RunOrdered<int, int>(
        4, 8,
        [&](const std::function<bool(int)>& submit) {
            // Submitting stops as soon as submit returns false.
            for (int i = 0; i < 100000 && submit(i); ++i)
                ++produced;
        },
        [](int& i, int) { return i; }, [&](int&) { return ++taken < 10; });
    EXPECT_EQ(taken, 10);
    EXPECT_LT(produced.load(), 100000);
}

#ifdef __linux__
// Bound to one core, a run of one worker takes place on the calling thread:
// in order, ended early by the taker, its failures coming out of it.
TEST(OrderedWork, OnOneCoreOneWorkerRunsOnTheCallingThread) {
    // Saves the current CPU mask and pins the process to the core it is running on. TRestore puts
    // the mask back on every exit, including an ASSERT's early return.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    struct TRestore {
        cpu_set_t& Mask;
        ~TRestore() { sched_setaffinity(0, sizeof(Mask), &Mask); }
    } restore{before};
    EXPECT_EQ(platform::UsableCores(), 1);
    EXPECT_EQ(platform::WorkerCount(), 1);

    enum class TEnd { All, TakeStops, WorkThrows };
    for (const TEnd end : {TEnd::All, TEnd::TakeStops, TEnd::WorkThrows}) {
        const std::thread::id caller = std::this_thread::get_id();
        bool elsewhere = false;
        int produced = 0;
        bool refused = false;
        std::vector<int> taken;
        auto run = [&] {
            RunOrdered<int, int>(
                1, 4,
                [&](const std::function<bool(int)>& submit) {
                    elsewhere = elsewhere || std::this_thread::get_id() != caller;
                    for (int i = 0; i < 100; ++i, ++produced)
                        if (!submit(i)) {
                            // After the first refusal, submitting again must also be refused, so
                            // refused stays false.
                            refused = submit(i + 1);  // once ended, submit refuses all
                            return;
                        }
                },
                [&](int& item, int worker) {
                    elsewhere = elsewhere || std::this_thread::get_id() != caller || worker != 0;
                    if (end == TEnd::WorkThrows && item == 30)
                        throw std::runtime_error("work");
                    return item * 2;
                },
                [&](int& r) {
                    elsewhere = elsewhere || std::this_thread::get_id() != caller;
                    taken.push_back(r);
                    return !(end == TEnd::TakeStops && taken.size() == 10);
                });
        };
        if (end == TEnd::WorkThrows)
            EXPECT_THROW(run(), std::runtime_error);
        else
            run();
        EXPECT_FALSE(elsewhere);
        EXPECT_FALSE(refused);
        // All takes 100 results. TakeStops takes 10, because take returns false on the tenth.
        // WorkThrows takes 30: items 0–29 come through before item 30 throws.
        const std::size_t expected = end == TEnd::All ? 100 : end == TEnd::TakeStops ? 10 : 30;
        ASSERT_EQ(taken.size(), expected) << int(end);
        for (std::size_t i = 0; i < taken.size(); ++i)
            EXPECT_EQ(taken[i], int(2 * i));
        // produced counts only submits that returned true. 9 for TakeStops and 30 for WorkThrows
        // show that each submit ran work and take before returning: submit(9) returns false after
        // the tenth take, and submit(30) throws out of the producer.
        EXPECT_EQ(produced, end == TEnd::TakeStops ? 9 : end == TEnd::All ? 100 : 30) << int(end);
    }
}
#endif

// Each worker's index is its own: state kept per index is never shared.
TEST(OrderedWork, AWorkerIndexIsUsedByOneThreadAtATime) {
    constexpr int kWorkers = 6;
    // Each counter's previous value is read as it is incremented. A non-zero value means another
    // thread is inside work with the same index, and an index outside 0–5 also counts as sharing.
    std::vector<std::atomic<int>> busy(kWorkers);
    std::atomic<bool> shared{false};
    RunOrdered<int, int>(
        kWorkers, 32,
        [](const std::function<bool(int)>& submit) {
            for (int i = 0; i < 2000; ++i)
                submit(i);
        },
        [&](int& i, int worker) {
            if (worker < 0 || worker >= kWorkers || busy[std::size_t(worker)]++ != 0)
                shared = true;
            // Yielding while the index is held widens the window in which a second thread could
            // use it.
            std::this_thread::yield();
            --busy[std::size_t(worker)];
            return i;
        },
        [](int&) { return true; });
    EXPECT_FALSE(shared.load());
}

}  // namespace

namespace {

TEST(OrderedWork, EveryPartRunsOnceAndTheFirstFailureComesOut) {
    for (const std::size_t parts : {std::size_t(0), std::size_t(1), std::size_t(5), std::size_t(40)}) {
        std::vector<std::atomic<int>> runs(parts);
        // Part counts of 0, 1, 5 and 40 must each run every index exactly once.
        platform::ForEachPart(parts, [&](std::size_t k) { ++runs[k]; });
        for (std::size_t k = 0; k < parts; ++k)
            ASSERT_EQ(runs[k].load(), 1) << parts << " " << k;
    }
    std::atomic<int> ran{0};
    // Part 3 throws, yet all 8 parts run, and the exception comes out of ForEachPart afterwards.
    EXPECT_THROW(platform::ForEachPart(8,
                                       [&](std::size_t k) {
                                           ++ran;
                                           if (k == 3)
                                               throw std::runtime_error("part");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 8) << "the other parts still ran to their end";
}

// Runs started from several threads at once, each waiting on its own
// threads: none may wait for a thread another run holds.
TEST(OrderedWork, RunsAtTheSameTimeDoNotWaitForEachOther) {
    std::vector<std::thread> callers;
    std::atomic<int> done{0};
    // Six callers each start an 8-worker run at the same time. Each must take all 300 results,
    // summing to 299 × 300 / 2 = 44850, so that done reaches 6.
    for (int c = 0; c < 6; ++c)
        callers.emplace_back([&] {
            long sum = 0;
            RunOrdered<int, int>(
                8, 4,
                [](const std::function<bool(int)>& submit) {
                    for (int i = 0; i < 300; ++i)
                        submit(i);
                },
                [](int& i, int) { return i; }, [&](int& r) { return sum += r, true; });
            if (sum == 299 * 300 / 2)
                ++done;
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(done.load(), 6);
}

}  // namespace
