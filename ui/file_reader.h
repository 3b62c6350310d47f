// SPDX-License-Identifier: GPL-2.0-or-later
// Reads files into picture-list entries on worker threads while the window goes on, on the
// engine's ordered pipeline: each file into a list of its own, handed back strictly in the
// order the files were given, so that the rows appear in order however the workers finish.
// Cancel stops handing out files and asks the files being read to stop: a video's frame scan
// or an animation's frames end within moments, a still picture is decoded to its end; what
// they read is dropped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "list/picture_list.h"
#include "platform/ordered_pipeline.h"

class CFileReader {
  public:
    struct Result {
        int index = 0;     // the file's place in the order given
        std::string path;  // as given
        int added = 0;     // entries read; 0 or less: the file cannot be read
        CPictureList entries;
    };

    // Starts reading `files` on `workers` threads (0: the engine's default, one per core).
    // `ready` is called on a worker whenever a result comes in; it must only post a wake-up
    // to the window's thread.
    CFileReader(std::vector<std::string> files, int workers, std::function<void()> ready);
    // Waits for the workers, after the file each has in hand.
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // The results that are ready next in order, without waiting; the file `NextIndex()` is
    // the one being waited for. Without workers (none could be started) one file is read
    // here per call.
    std::vector<std::unique_ptr<Result>> TakeReady();
    // Waits until the next result in order is ready or everything was taken.
    void WaitForNext();
    // Stops handing out files and asks those being read to stop, without waiting; results
    // not yet taken are dropped.
    void Cancel() {
        m_cancelled = true;
        m_stop.request_stop();
    }
    // The frames counted so far in file `index` while it is being read (a video's scan): what
    // the window shows while it waits for one long file.
    int64_t FramesCounted(int index) const {
        return m_counted[static_cast<size_t>(index)].load(std::memory_order_relaxed);
    }

    int FileCount() const { return static_cast<int>(m_files.size()); }
    int NextIndex() const { return m_taken; }
    const std::string& FileName(int index) const { return m_files[static_cast<size_t>(index)]; }
    bool Done() const { return m_taken >= FileCount() || m_cancelled.load(); }
    int WorkerCount() const { return m_pipeline.WorkerCount(); }

    // Tests: called on the reading thread as each file starts (frames 0) and whenever its
    // count goes up, after the window can see the count; it may hold the reader until the
    // stop is asked, so that a test can cancel in the middle of a read on any machine.
    using ReadGate = std::function<void(size_t index, int64_t frames, const std::stop_token& stop)>;
    static void SetReadGateForTesting(ReadGate gate);

  private:
    using Item = std::unique_ptr<Result>;
    void Read(size_t index, Item& out) const;

    std::vector<std::string> m_files;
    std::atomic<bool> m_cancelled{false};
    std::stop_source m_stop;
    std::unique_ptr<std::atomic<int64_t>[]> m_counted;  // one per file
    ReadGate m_gate;                                    // tests only; set before the workers start
    int m_taken = 0;  // results handed back so far (the window's thread only)
    Item m_waiting;   // taken by WaitForNext, handed back by the next TakeReady
    tessaline::OrderedPipeline<Item> m_pipeline;
};
