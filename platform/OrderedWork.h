#pragma once
// Work done side by side with its results taken in order: the parts of a
// large list read, checked and written on several threads while what
// depends on row order stays on one.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace platform {

// The cores the process may run on: fewer than the machine's where it is
// bound to some of them, and then more threads only take turns.
int UsableCores();

// Threads for side-by-side work: the usable cores, at most `cap`.
inline int WorkerCount(int cap = 8) { return std::clamp(UsableCores(), 1, cap); }

// Runs `job` on a thread kept for such work: an idle one, or a new one, so
// that jobs never wait for one another's threads.
void StartKeptThread(std::function<void()> job);

// Runs run(0) .. run(parts - 1) side by side, the first on the calling
// thread, and returns when all have ended; the first exception comes out.
void ForEachPart(std::size_t parts, const std::function<void(std::size_t part)>& run);

// Runs `produce(submit)` on a thread of its own; each item it submits goes
// through `work(item, worker)` on one of `workers` threads (`worker` is its
// index, for state a worker keeps to itself), and each result to
// `take(result)` on the calling thread, in submission order. At most
// `maxPending` items are in hand at once. `take` returns false to end the
// run early; `submit` then returns false and the producer should return.
// The first exception of any of the three ends the run and comes out of
// RunOrdered once every thread has ended. With one worker on one usable
// core, all three take turns on the calling thread, each item worked and
// taken as it is submitted: threads would only hand the core to each other.
template <typename TItem, typename TResult>
void RunOrdered(int workers, std::size_t maxPending,
                const std::function<void(const std::function<bool(TItem)>& submit)>& produce,
                const std::function<TResult(TItem& item, int worker)>& work,
                const std::function<bool(TResult& result)>& take) {
    if (workers <= 1 && UsableCores() <= 1) {
        bool ended = false;
        produce(std::function<bool(TItem)>([&](TItem item) {
            if (ended)
                return false;
            TResult result = work(item, 0);
            ended = !take(result);
            return !ended;
        }));
        return;
    }
    struct TSlot {
        TItem Item;
        std::optional<TResult> Result;
        std::exception_ptr Error;
        bool Started = false;
        bool Done = false;
    };
    struct TState {
        std::mutex Mutex;
        // One each for the workers, the taker and the producer, so that an
        // item's hand-over wakes only the thread that waits for it.
        std::condition_variable WorkReady;
        std::condition_variable ResultReady;
        std::condition_variable RoomReady;
        // deque elements stay where they are while others are added or the
        // front is taken, and a slot is taken only once done.
        std::deque<TSlot> Slots;
        std::size_t Unstarted = 0;
        bool Produced = false;
        bool Cancelled = false;
        int Running = 0;  // threads of this run not yet ended
        std::condition_variable Ended;
        std::exception_ptr ProducerError;
    } state;
    maxPending = std::max<std::size_t>(maxPending, 1);

    auto submit = std::function<bool(TItem)>([&](TItem item) {
        std::unique_lock lock(state.Mutex);
        state.RoomReady.wait(lock, [&] { return state.Cancelled || state.Slots.size() < maxPending; });
        if (state.Cancelled)
            return false;
        state.Slots.push_back(TSlot{std::move(item), std::nullopt, nullptr});
        ++state.Unstarted;
        state.WorkReady.notify_one();
        return true;
    });
    auto serve = [&](int worker) {
        std::unique_lock lock(state.Mutex);
        for (;;) {
            state.WorkReady.wait(lock, [&] { return state.Cancelled || state.Unstarted > 0; });
            if (state.Cancelled)
                return;
            TSlot& slot = *std::find_if(state.Slots.begin(), state.Slots.end(),
                                        [](const TSlot& s) { return !s.Started; });
            slot.Started = true;
            --state.Unstarted;
            lock.unlock();
            try {
                slot.Result.emplace(work(slot.Item, worker));
            } catch (...) {
                slot.Error = std::current_exception();
            }
            lock.lock();
            slot.Done = true;
            if (&slot == &state.Slots.front())
                state.ResultReady.notify_one();
        }
    };

    // Every thread has ended before the state goes, however the run ends.
    struct TThreads {
        TState& State;
        ~TThreads() {
            std::unique_lock lock(State.Mutex);
            State.Cancelled = true;
            State.WorkReady.notify_all();
            State.RoomReady.notify_all();
            State.Ended.wait(lock, [&] { return State.Running == 0; });
        }
    } threads{state};
    auto start = [&](std::function<void()> job) {
        {
            std::lock_guard lock(state.Mutex);
            ++state.Running;
        }
        StartKeptThread([&state, job = std::move(job)] {
            job();
            std::lock_guard lock(state.Mutex);
            if (--state.Running == 0)
                state.Ended.notify_all();
        });
    };
    for (int w = 0; w < std::max(workers, 1); ++w)
        start([&serve, w] { serve(w); });
    start([&] {
        try {
            produce(submit);
        } catch (...) {
            std::lock_guard lock(state.Mutex);
            state.ProducerError = std::current_exception();
        }
        std::lock_guard lock(state.Mutex);
        state.Produced = true;
        state.ResultReady.notify_one();
    });

    std::unique_lock lock(state.Mutex);
    for (;;) {
        state.ResultReady.wait(lock, [&] {
            return state.ProducerError || (!state.Slots.empty() && state.Slots.front().Done) ||
                   (state.Slots.empty() && state.Produced);
        });
        if (state.ProducerError)
            break;
        if (state.Slots.empty())
            break;
        TSlot slot = std::move(state.Slots.front());
        state.Slots.pop_front();
        state.RoomReady.notify_one();
        lock.unlock();
        if (slot.Error)
            std::rethrow_exception(slot.Error);
        if (!take(*slot.Result))
            return;
        lock.lock();
    }
    if (std::exception_ptr error = state.ProducerError) {
        lock.unlock();
        std::rethrow_exception(error);
    }
}

}  // namespace platform
