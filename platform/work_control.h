// SPDX-License-Identifier: GPL-2.0-or-later
// What a long piece of work that its caller may call off looks at on its way: whether it was
// asked to stop, and where to say how far it has got. The caller keeps the std::stop_source
// and may ask from any thread; the work looks between steps and ends early with nothing half
// made left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>

namespace tessaline {

struct WorkControl {
    std::stop_token stop;
    // How far the work has got (frames counted so far, ...), called on the working thread now
    // and then; may be empty. It must not block.
    std::function<void(int64_t done)> progress;

    bool StopRequested() const { return stop.stop_requested(); }
    void Report(int64_t done) const {
        if (progress) progress(done);
    }
};

}  // namespace tessaline
