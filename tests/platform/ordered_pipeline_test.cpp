// SPDX-License-Identifier: GPL-2.0-or-later
// The ordered pipeline: items come out in order whatever the workers' speeds, no more than the
// window is held at a time, failures reach the consumer, and a refused thread start ends in
// fewer workers or a clear error, never an abort.
#include "platform/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessaline::ErrorCode;
using tessaline::OrderedPipeline;
using tessaline::OrderedPipelineOptions;
using tessaline::Status;

struct Item {
    size_t index = 0;
    std::thread::id thread;
    bool made = false;
};

// Every test leaves the thread starts as it found them.
class OrderedPipelineTest : public testing::Test {
  protected:
    void TearDown() override { tessaline::FailThreadStartForTesting(0); }
};

// Later items are made faster than earlier ones, so that a worker finishing out of order shows.
void slowEarly(size_t index, size_t count) {
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (count - index) % 1500));
}

struct OrderCase {
    int workers;
    size_t window;
    size_t count;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.workers << " workers, window " << c.window << ", " << c.count << " items";
}

class OrderedPipelineOrder : public OrderedPipelineTest,
                             public testing::WithParamInterface<OrderCase> {};

TEST_P(OrderedPipelineOrder, ItemsComeOutInOrderAndTheWindowBoundsThoseInFlight) {
    const OrderCase c = GetParam();
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::atomic<size_t> taken{0};
    OrderedPipelineOptions options;
    options.workers = c.workers;
    options.window = c.window;
    OrderedPipeline<Item> pipeline(
        c.count,
        [&](size_t index, Item& out) {
            // Items made and not yet taken, this one included.
            const int now = static_cast<int>(index + 1 - taken.load());
            int most = mostInFlight.load();
            while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
            }
            ++inFlight;
            slowEarly(index, c.count);
            out = Item{index, std::this_thread::get_id(), true};
            --inFlight;
        },
        options);
    const int expectedWorkers = c.workers == 1 ? 0 : std::min<int>(c.workers, c.count);
    EXPECT_EQ(expectedWorkers, pipeline.WorkerCount());
    EXPECT_TRUE(pipeline.StartStatus().ok());
    for (size_t i = 0; i < c.count; ++i) {
        Item item;
        ASSERT_TRUE(pipeline.Take(i, item).ok()) << i;
        ++taken;
        EXPECT_EQ(i, item.index);
        EXPECT_TRUE(item.made);
    }
    Item past;
    EXPECT_EQ(ErrorCode::kUnsupported, pipeline.Take(c.count, past).code());
    // The count of items taken is raised just after each Take returns, so it may lag by one.
    const size_t window = c.window > 0 ? c.window : 2 * static_cast<size_t>(expectedWorkers);
    if (expectedWorkers > 0) {
        EXPECT_LE(static_cast<size_t>(mostInFlight.load()), window + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, OrderedPipelineOrder,
                         testing::Values(OrderCase{1, 0, 7}, OrderCase{2, 0, 25},
                                         OrderCase{3, 3, 40}, OrderCase{8, 0, 5},
                                         OrderCase{4, 1, 12}, OrderCase{4, 0, 0}),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             return std::to_string(info.param.workers) + "Workers" +
                                    std::to_string(info.param.window) + "Window" +
                                    std::to_string(info.param.count) + "Items";
                         });

TEST_F(OrderedPipelineTest, WhatProducingThrowsReachesTheConsumerAtThatItem) {
    for (int workers : {1, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        OrderedPipelineOptions options;
        options.workers = workers;
        OrderedPipeline<Item> pipeline(
            6,
            [](size_t index, Item& out) {
                if (index == 2) throw std::runtime_error("item 2 is broken");
                out.index = index;
                out.made = true;
            },
            options);
        Item item;
        ASSERT_TRUE(pipeline.Take(0, item).ok());
        ASSERT_TRUE(pipeline.Take(1, item).ok());
        EXPECT_THROW((void)pipeline.Take(2, item), std::runtime_error);
        for (size_t i = 3; i < 6; ++i) {
            ASSERT_TRUE(pipeline.Take(i, item).ok());
            EXPECT_EQ(i, item.index);
        }
    }
}

TEST_F(OrderedPipelineTest, ItemsOutOfTurnAreRefused) {
    OrderedPipelineOptions options;
    options.workers = 2;
    OrderedPipeline<Item> pipeline(
        4, [](size_t index, Item& out) { out.index = index; }, options);
    Item item;
    EXPECT_EQ(ErrorCode::kUnsupported, pipeline.Take(1, item).code());
    ASSERT_TRUE(pipeline.Take(0, item).ok());
    EXPECT_EQ(ErrorCode::kUnsupported, pipeline.Take(0, item).code());
    EXPECT_TRUE(pipeline.Take(1, item).ok());
}

// A refused start, the k-th of those the pipeline makes: the workers that did start carry the
// whole run, and with none the items are made on the consumer's thread.
struct RefusalCase {
    const char* name;
    int failingStart;  // the first start refused, 1 for the first
    int workers;       // asked for
    int running;       // workers left
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class OrderedPipelineRefusedStart : public OrderedPipelineTest,
                                    public testing::WithParamInterface<RefusalCase> {};

TEST_P(OrderedPipelineRefusedStart, FewerWorkersOrInlineMakeEveryItem) {
    const RefusalCase c = GetParam();
    tessaline::FailThreadStartForTesting(c.failingStart, true);
    OrderedPipelineOptions options;
    options.workers = c.workers;
    OrderedPipeline<Item> pipeline(
        20,
        [](size_t index, Item& out) {
            slowEarly(index, 20);
            out = Item{index, std::this_thread::get_id(), true};
        },
        options);
    EXPECT_EQ(c.running, pipeline.WorkerCount());
    EXPECT_EQ(ErrorCode::kIo, pipeline.StartStatus().code());
    EXPECT_NE(std::string::npos,
              pipeline.StartStatus().message().find("could not start a worker thread"))
        << pipeline.StartStatus().message();
    for (size_t i = 0; i < 20; ++i) {
        Item item;
        ASSERT_TRUE(pipeline.Take(i, item).ok()) << i;
        EXPECT_EQ(i, item.index);
        if (c.running == 0) {
            EXPECT_EQ(std::this_thread::get_id(), item.thread);
        } else {
            EXPECT_NE(std::this_thread::get_id(), item.thread);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, OrderedPipelineRefusedStart,
    testing::Values(RefusalCase{"FirstOfFour", 1, 4, 0}, RefusalCase{"SecondOfFour", 2, 4, 1},
                    RefusalCase{"FourthOfFour", 4, 4, 3}, RefusalCase{"FirstOfTwo", 1, 2, 0}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(OrderedPipelineTest, WithoutInlineANoThreadRunFailsEveryTakeWithTheReason) {
    tessaline::FailThreadStartForTesting(1, true);
    OrderedPipelineOptions options;
    options.workers = 3;
    options.inlineWhenNoThread = false;
    bool produced = false;
    OrderedPipeline<Item> pipeline(
        5, [&](size_t, Item&) { produced = true; }, options);
    Item item;
    const Status taken = pipeline.Take(0, item);
    EXPECT_EQ(ErrorCode::kIo, taken.code());
    EXPECT_NE(std::string::npos, taken.message().find("could not start a worker thread"))
        << taken.message();
    EXPECT_FALSE(pipeline.TryTake(0, item)->ok());
    EXPECT_FALSE(produced);
}

TEST_F(OrderedPipelineTest, ARefusalOnlyCountsTheStartItWasPlannedFor) {
    tessaline::FailThreadStartForTesting(2);
    OrderedPipelineOptions options;
    options.workers = 4;
    OrderedPipeline<Item> pipeline(
        8, [](size_t index, Item& out) { out.index = index; }, options);
    // The second start failed; the starts after it were not tried.
    EXPECT_EQ(1, pipeline.WorkerCount());
    std::thread later;
    ASSERT_TRUE(tessaline::StartThread(later, [] {}).ok());
    later.join();
}

TEST_F(OrderedPipelineTest, TryTakeWaitsForNothingAndOnReadyTellsWhenToLook) {
    std::atomic<bool> open{false};
    std::atomic<int> readyCalls{0};
    OrderedPipelineOptions options;
    options.workers = 1;
    options.inlineForOne = false;  // a window's thread must never make the item itself
    options.onReady = [&](size_t) { ++readyCalls; };
    OrderedPipeline<Item> pipeline(
        2,
        [&](size_t index, Item& out) {
            while (!open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            out.index = index;
        },
        options);
    ASSERT_EQ(1, pipeline.WorkerCount());
    Item item;
    EXPECT_FALSE(pipeline.TryTake(0, item).has_value());
    open = true;
    for (size_t i = 0; i < 2; ++i) {
        std::optional<Status> taken;
        while (!(taken = pipeline.TryTake(i, item))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(taken->ok());
        EXPECT_EQ(i, item.index);
    }
    EXPECT_EQ(2, readyCalls.load());
}

TEST_F(OrderedPipelineTest, StopLetsTheItemsInHandFinishAndLaterTakesSayCancelled) {
    std::atomic<int> started{0};
    std::atomic<int> gaveUp{0};
    // Known to the workers once built; they only look after their first item has begun.
    std::atomic<OrderedPipeline<Item>*> self{nullptr};
    OrderedPipelineOptions options;
    options.workers = 3;
    auto pipeline = std::make_unique<OrderedPipeline<Item>>(
        1000,
        [&](size_t index, Item& out) {
            ++started;
            OrderedPipeline<Item>* me = nullptr;
            while (!(me = self.load())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A long item (it would go on for ever) gives up once it sees the stop.
            while (!me->Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (me->Stopping()) ++gaveUp;
            out.index = index;
        },
        options);
    self = pipeline.get();
    while (started.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pipeline->Stop();
    pipeline->Stop();
    EXPECT_EQ(3, gaveUp.load());
    EXPECT_LE(started.load(), 6);  // no more than the window was ever started
    Item item;
    EXPECT_EQ(ErrorCode::kCancelled, pipeline->Take(0, item).code());
    pipeline.reset();
}

// Bytes bound the items in flight as well as the workers: 64 workers asked for over items of
// 64 MiB, with 512 MiB allowed, start 8 and never hold more than 8 items; the items come out
// the same and in order whatever the bound.
TEST_F(OrderedPipelineTest, BytesInFlightBoundTheWindowAndTheWorkers) {
    constexpr size_t kMiB = size_t{1} << 20;
    struct Case {
        size_t itemBytes;
        size_t bytesInFlight;
        int workers;
        int expectedWorkers;
        size_t expectedWindow;
    };
    const Case cases[] = {
        {64 * kMiB, 512 * kMiB, 64, 8, 8},
        {64 * kMiB, 100 * kMiB, 64, 2, 2},  // never fewer than two in flight
        {64 * kMiB, 1, 3, 2, 2},
        {kMiB, 512 * kMiB, 4, 4, 8},  // the bytes allow more than the count's two per worker
        {0, 512 * kMiB, 4, 4, 8},     // no size given: the count alone
        {64 * kMiB, 0, 4, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.itemBytes) + " bytes each, " +
                     std::to_string(c.bytesInFlight) + " in all, " + std::to_string(c.workers) +
                     " workers");
        constexpr size_t kCount = 40;
        std::atomic<int> inFlight{0};
        std::atomic<int> most{0};
        OrderedPipelineOptions options;
        options.workers = c.workers;
        options.itemBytes = c.itemBytes;
        options.bytesInFlight = c.bytesInFlight;
        OrderedPipeline<Item> pipeline(
            kCount,
            [&](size_t index, Item& out) {
                const int now = ++inFlight;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                out.index = index;
                out.made = true;
            },
            options);
        EXPECT_EQ(c.expectedWorkers, pipeline.WorkerCount());
        EXPECT_EQ(c.expectedWindow, pipeline.Window());
        for (size_t i = 0; i < kCount; ++i) {
            // A slow consumer, so that the workers fill the window.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            Item item;
            ASSERT_TRUE(pipeline.Take(i, item).ok());
            EXPECT_EQ(i, item.index);
            EXPECT_TRUE(item.made);
            --inFlight;
        }
        // The window, and the item just handed over but not yet counted out.
        EXPECT_LE(most.load(), static_cast<int>(c.expectedWindow) + 1);
    }
}

TEST(WorkerCount, OneRuleForEveryCaller) {
    const char* saved = std::getenv("TESSALINE_THREADS");
    const std::string before = saved ? saved : "";
    const unsigned cores = static_cast<unsigned>(tessaline::AvailableCpuCount());
    struct Case {
        const char* environment;  // null: unset
        int requested;
        int expected;
    };
    const Case cases[] = {
        {nullptr, 3, 3},
        {"5", 3, 3},
        {"5", 0, 5},
        {"0", 0, static_cast<int>(cores)},
        {"x2", 0, static_cast<int>(cores)},
        {"500", 0, 64},
        {nullptr, 1000, 64},
        {nullptr, 0, static_cast<int>(std::min(cores, 64u))},
    };
    for (const Case& c : cases) {
        if (c.environment) {
            setenv("TESSALINE_THREADS", c.environment, 1);
        } else {
            unsetenv("TESSALINE_THREADS");
        }
        EXPECT_EQ(c.expected, tessaline::ResolveWorkerCount(c.requested))
            << (c.environment ? c.environment : "(unset)") << " " << c.requested;
    }
    if (saved) {
        setenv("TESSALINE_THREADS", before.c_str(), 1);
    } else {
        unsetenv("TESSALINE_THREADS");
    }
}

}  // namespace
