// SPDX-License-Identifier: GPL-2.0-or-later
// Resampling and colour reduction: the row-pointer roads against the accessor walks.
#include <benchmark/benchmark.h>

#include "imaging/reference_walk.h"
#include "imaging/ximage.h"
#include "picture_helpers.h"

namespace {

// Times colour reduction and resampling, each as a CxImage method and as an imaging walk over the
// same input. Source builds both pictures on its first call and keeps them, choosing by width
// alone: 1920 gives the large one, any other width the square. Each iteration works on its own
// copy, since the operations change the image they are given.
const CxImage& Source(long w, long /*h*/) {
    static const CxImage big = testpics::Natural(1920, 1080, 1);
    static const CxImage square = testpics::Natural(1000, 1000, 2);
    return (w == 1920) ? big : square;
}

void ReduceFast(benchmark::State& state) {
    for (auto _ : state) {
        // The clock stops for the copy and, in the first iteration, for building the static
        // pictures, so neither counts towards the result.
        state.PauseTiming();
        CxImage img = Source(1000, 1000);
        state.ResumeTiming();
        img.DecreaseBpp(8, true);
        // Reading the result keeps the compiler from dropping the work as unused.
        benchmark::DoNotOptimize(img.GetBits(0));
    }
}
void ReduceWalk(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CxImage img = Source(1000, 1000);
        state.ResumeTiming();
        // Takes the same depth and flag as ReduceFast, so that the two times compare.
        imaging::DecreaseBppWalk(img, 8, true, nullptr, 0);
        benchmark::DoNotOptimize(img.GetBits(0));
    }
}

void ResampleFast(benchmark::State& state) {
    // The target size comes from the Args of each registration.
    const long w = state.range(0), h = state.range(1);
    for (auto _ : state) {
        state.PauseTiming();
        CxImage img = Source(1920, 1080);
        state.ResumeTiming();
        img.Resample(w, h, 1);
        benchmark::DoNotOptimize(img.GetBits(0));
    }
}
void ResampleWalk(benchmark::State& state) {
    const long w = state.range(0), h = state.range(1);
    for (auto _ : state) {
        state.PauseTiming();
        CxImage img = Source(1920, 1080);
        state.ResumeTiming();
        imaging::ResampleWalk(img, w, h);
        benchmark::DoNotOptimize(img.GetBits(0));
    }
}

}  // namespace

BENCHMARK(ReduceFast)->Name("Reduce24To8_1000x1000/fast")->Unit(benchmark::kMillisecond);
BENCHMARK(ReduceWalk)->Name("Reduce24To8_1000x1000/walk")->Unit(benchmark::kMillisecond);
BENCHMARK(ResampleFast)
    ->Name("Resample1920x1080To320x240/fast")
    ->Args({320, 240})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ResampleWalk)
    ->Name("Resample1920x1080To320x240/walk")
    ->Args({320, 240})
    ->Unit(benchmark::kMillisecond);
// A milder reduction than 320x240: the width shrinks 1.92 times and the height 1.08, against 6 and
// 4.5.
BENCHMARK(ResampleFast)
    ->Name("Resample1920x1080To1000x1000/fast")
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ResampleWalk)
    ->Name("Resample1920x1080To1000x1000/walk")
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
