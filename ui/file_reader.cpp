// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/file_reader.h"

#include <algorithm>

namespace {

// How many files the workers may read ahead of the one the window waits for: the thumbnails
// they hold stay a few hundred kilobytes whatever the folder.
constexpr size_t kReadAheadPerWorker = 4;

tessaline::OrderedPipelineOptions readerOptions(int workers, std::function<void()> ready) {
    tessaline::OrderedPipelineOptions options;
    options.workers = workers;
    const int resolved = tessaline::ResolveWorkerCount(workers);
    options.window = kReadAheadPerWorker * static_cast<size_t>(std::max(1, resolved));
    // Even one reader runs on a thread of its own: the window must not wait for a file.
    options.inlineForOne = false;
    if (ready) options.onReady = [ready = std::move(ready)](size_t) { ready(); };
    return options;
}

CFileReader::ReadGate& readGate() {
    static CFileReader::ReadGate gate;
    return gate;
}

}  // namespace

void CFileReader::SetReadGateForTesting(ReadGate gate) {
    readGate() = std::move(gate);
}

CFileReader::CFileReader(std::vector<std::string> files, int workers, std::function<void()> ready)
    : m_files(std::move(files)),
      m_counted(std::make_unique<std::atomic<int64_t>[]>(m_files.size())),
      m_gate(readGate()),
      m_pipeline(
          m_files.size(), [this](size_t index, Item& out) { Read(index, out); },
          readerOptions(workers, std::move(ready))) {}

CFileReader::~CFileReader() {
    Cancel();
    m_pipeline.Stop();
}

void CFileReader::Read(size_t index, Item& out) const {
    out = std::make_unique<Result>();
    out->index = static_cast<int>(index);
    out->path = m_files[index];
    // After Cancel the files still handed out are passed over.
    if (m_cancelled) return;
    std::atomic<int64_t>& counted = m_counted[index];
    const std::stop_token stop = m_stop.get_token();
    const ReadGate& gate = m_gate;
    if (gate) gate(index, 0, stop);
    const tessaline::WorkControl control{stop, [&counted, &gate, &stop, index](int64_t frames) {
                                             counted.store(frames, std::memory_order_relaxed);
                                             if (gate) gate(index, frames, stop);
                                         }};
    // A video's decoder goes into the application's cache, which takes any thread.
    out->added = out->entries.AddFile(out->path.c_str(), &control);
}

std::vector<std::unique_ptr<CFileReader::Result>> CFileReader::TakeReady() {
    std::vector<Item> ready;
    if (m_waiting && !m_cancelled) {
        ready.push_back(std::move(m_waiting));
        ++m_taken;
    }
    while (!Done()) {
        Item item;
        const std::optional<tessaline::Status> taken =
            m_pipeline.TryTake(static_cast<size_t>(m_taken), item);
        if (!taken || !*taken) break;
        ready.push_back(std::move(item));
        ++m_taken;
        // Without workers the file was read here: one per call, so the window goes on.
        if (m_pipeline.WorkerCount() == 0) break;
    }
    return ready;
}

void CFileReader::WaitForNext() {
    if (m_waiting || Done() || m_pipeline.WorkerCount() == 0) return;
    Item item;
    if (m_pipeline.Take(static_cast<size_t>(m_taken), item)) m_waiting = std::move(item);
}
