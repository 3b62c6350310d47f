// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's one way of doing ordered work in parallel: items 0..count-1 are made ready by a
// few worker threads, at most a bounded window of them at a time, and handed to one consumer
// strictly in order. The render's frame preparation, the GIF assembly's frames and the
// desktop's adding of files are all built on it.
//
// How to use it:
//
//     tessaline::OrderedPipeline<Frame> ahead(count, [&](size_t index, Frame& out) {
//         out = makeFrame(index);            // any thread; may throw
//     }, {.workers = jobs});
//     for (size_t i = 0; i < count; ++i) {
//         Frame frame;
//         const tessaline::Status taken = ahead.Take(i, frame);  // waits; rethrows
//         if (!taken) return taken;          // stopped, or no thread and no inline running
//         use(frame);
//     }
//
// - Produce runs on a worker, or inside Take on the consumer's thread when no worker runs (one
//   worker asked for, or no thread could be started). It gets a default-constructed item.
//   Whatever it throws is rethrown by the Take of that item, on the consumer's thread, as if
//   there had been no worker.
// - Produce calls for different items overlap; a part that must run in item order (a
//   sequential decoder) waits for its turn through a SerialTurns.
// - Workers start in the constructor. A start the system refuses leaves the pipeline with the
//   workers it did get; with none, the items are produced inside Take instead, or, with
//   `inlineWhenNoThread` off (a consumer that must not block, such as a window), every Take
//   fails with the start's status ("could not start a worker thread: ..."). StartStatus()
//   keeps the first refusal either way, so a caller can tell the user.
// - A consumer that must not block polls with TryTake; `onReady` tells it, on the worker's
//   thread, that an item is ready (post an event to the window from it, nothing more).
// - Stop (and the destructor) lets each worker finish the item in hand and joins them all;
//   items not yet taken are dropped, and every later Take says kCancelled. Produce calls that
//   take long can give up early by checking Stopping().
// - The count of workers comes from ResolveWorkerCount(options.workers), cut to `count`, and
//   cut to the items the memory budget lets be in flight (itemBytes, bytesInFlight).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "platform/worker_threads.h"

namespace tessaline {

struct OrderedPipelineOptions {
    // Workers asked for: 0 takes ResolveWorkerCount()'s default (TESSALINE_THREADS, else one
    // per CPU the process may use). Never more than the items.
    int workers = 0;
    // Items in progress or waiting to be taken, at most; 0 takes two per worker, which keeps
    // every worker busy while the consumer catches up and bounds the memory in flight.
    size_t window = 0;
    // The memory in flight bounded by bytes as well, when both are set: about what one item
    // holds, and what all those in progress or waiting may hold together. Then at most
    // max(2, bytesInFlight / itemBytes) items are in flight, and no more workers start than
    // that (the others would only wait). The items and their order stay the same.
    size_t itemBytes = 0;
    size_t bytesInFlight = 0;
    // With one worker, produce inside Take (no thread at all) rather than on a thread.
    bool inlineForOne = true;
    // When no thread can be started: produce inside Take (true), or fail every Take (false).
    bool inlineWhenNoThread = true;
    // Called on the worker's thread, with no lock held, once item `index` is ready.
    std::function<void(size_t index)> onReady;
};

template <class Item>
class OrderedPipeline {
  public:
    using Produce = std::function<void(size_t index, Item& out)>;

    OrderedPipeline(size_t count, Produce produce, OrderedPipelineOptions options = {})
        : m_count(count), m_produce(std::move(produce)), m_onReady(std::move(options.onReady)) {
        size_t most = std::numeric_limits<size_t>::max();  // items in flight the bytes allow
        if (options.itemBytes > 0 && options.bytesInFlight > 0) {
            most = std::max<size_t>(2, options.bytesInFlight / options.itemBytes);
        }
        const size_t wanted =
            std::min({static_cast<size_t>(ResolveWorkerCount(options.workers)), count, most});
        if (wanted == 0 || (wanted == 1 && options.inlineForOne)) return;
        // The workers wait for the lock until the window is known.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.reserve(wanted);
        for (size_t i = 0; i < wanted; ++i) {
            std::thread thread;
            Status started = StartThread(thread, [this] { Work(); });
            if (!started) {
                m_startStatus = std::move(started);
                break;
            }
            m_threads.push_back(std::move(thread));
        }
        if (m_threads.empty()) {
            m_inline = options.inlineWhenNoThread;
            return;
        }
        const size_t window = options.window > 0 ? options.window : 2 * m_threads.size();
        // A window smaller than the workers leaves some of them idle, as asked.
        m_slots.resize(std::min(window, most));
    }
    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;
    ~OrderedPipeline() { Stop(); }

    // Hands over item `index`, the next in order (from 0), waiting for it if need be. Fails
    // with kCancelled once stopped, with the thread start's status when no worker runs and
    // nothing may run inline, and with kUnsupported for an item out of turn or out of range.
    // Rethrows whatever producing the item threw.
    Status Take(size_t index, Item& out) { return Hand(index, out, true).value(); }

    // As Take, but returns nothing at once when the item is not ready yet. Produces inline
    // (and so may block) when no worker runs.
    std::optional<Status> TryTake(size_t index, Item& out) { return Hand(index, out, false); }

    // Stops the workers after the item each is producing and joins them. Idempotent.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_stopFlag.store(true);
        m_changed.notify_all();
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) thread.join();
        }
    }

    // For Produce: true once Stop was called, so that a long item can give up.
    bool Stopping() const { return m_stopFlag.load(); }
    // Threads running the items; 0 when they are produced inside Take.
    int WorkerCount() const { return static_cast<int>(m_threads.size()); }
    // Items that may be in progress or waiting at once; 0 when they are produced inside Take.
    size_t Window() const { return m_slots.size(); }
    // Why fewer workers started than were asked for; ok when all did.
    const Status& StartStatus() const { return m_startStatus; }
    size_t Count() const { return m_count; }

  private:
    struct Slot {
        bool ready = false;
        Item item{};
        std::exception_ptr error;  // what producing the item threw
    };

    std::optional<Status> Hand(size_t index, Item& out, bool wait) {
        if (m_threads.empty()) return HandInline(index, out);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping) return Status(ErrorCode::kCancelled, "stopped");
        if (index != m_handedOut || index >= m_count) return OutOfTurn(index);
        Slot& slot = m_slots[index % m_slots.size()];
        if (!wait && !slot.ready) return std::nullopt;
        m_changed.wait(lock, [&] { return m_stopping || slot.ready; });
        if (!slot.ready) return Status(ErrorCode::kCancelled, "stopped");
        out = std::move(slot.item);
        std::exception_ptr error = std::move(slot.error);
        slot = Slot{};
        ++m_handedOut;
        lock.unlock();
        m_changed.notify_all();
        if (error) std::rethrow_exception(error);
        return Status::Ok();
    }

    Status HandInline(size_t index, Item& out) {
        if (!m_inline) return m_startStatus;
        if (m_stopFlag.load()) return Status(ErrorCode::kCancelled, "stopped");
        if (index != m_handedOut || index >= m_count) return OutOfTurn(index);
        ++m_handedOut;
        out = Item{};
        m_produce(index, out);
        return Status::Ok();
    }

    Status OutOfTurn(size_t index) const {
        return Status(ErrorCode::kUnsupported, "item " + std::to_string(index) +
                                                   " asked for out of turn (next is " +
                                                   std::to_string(m_handedOut) + ")");
    }

    void Work() {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stopping || m_next >= m_count || m_next < m_handedOut + m_slots.size();
                });
                if (m_stopping || m_next >= m_count) return;
                index = m_next++;
            }
            Item item{};
            std::exception_ptr error;
            try {
                m_produce(index, item);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                Slot& slot = m_slots[index % m_slots.size()];
                slot.item = std::move(item);
                slot.error = std::move(error);
                slot.ready = true;
            }
            m_changed.notify_all();
            if (m_onReady) m_onReady(index);
        }
    }

    const size_t m_count;
    const Produce m_produce;
    const std::function<void(size_t)> m_onReady;
    Status m_startStatus;
    bool m_inline = true;       // no worker runs: items are produced inside Take
    std::vector<Slot> m_slots;  // item i lives in slot i % size until taken
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_next = 0;       // the next item a worker produces
    size_t m_handedOut = 0;  // items taken so far
    bool m_stopping = false;
    std::atomic<bool> m_stopFlag{false};
    std::vector<std::thread> m_threads;
};

// Lets the parts of overlapping work that must run one after another in a fixed order (a
// sequential decoder fetching frames) take their turns: turn n waits until turns 0..n-1 ended.
// Safe as long as turns are handed to the workers in order, as OrderedPipeline hands out items.
class SerialTurns {
  public:
    // Waits for turn `ordinal`; false when cancelled, and the turn must not be taken then.
    bool Wait(int ordinal) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_cancelled || m_turn == ordinal; });
        return !m_cancelled;
    }
    void End() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_turn;
        }
        m_changed.notify_all();
    }
    // Every waiting and later Wait returns false.
    void Cancel() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_turn = 0;
    bool m_cancelled = false;
};

}  // namespace tessaline
