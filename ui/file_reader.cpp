#include "ui/file_reader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "imaging/codecs/formats.h"

namespace {

// How many files the workers may read ahead of the one the window waits for: the thumbnails
// they hold stay a few hundred kilobytes whatever the folder.
constexpr int kReadAheadPerWorker = 4;

// A file the loader may hand to the video layer: anything not named as a picture.
bool mayBeVideo(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const codecs::FormatInfo* format = codecs::FormatByExtension(extension);
    return !format || format->kind != codecs::MediaKind::Picture;
}

}  // namespace

std::mutex& VideoCacheLock() {
    static std::mutex lock;
    return lock;
}

CFileReader::CFileReader(std::vector<std::string> files, int workers, std::function<void()> ready)
    : m_files(std::move(files)), m_ready(std::move(ready)) {
    m_results.resize(m_files.size());
    if (workers <= 0) workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    workers = std::min(workers, FileCount());
    for (int i = 0; i < workers; ++i) {
        try {
            m_workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer workers, or none: TakeReady then reads on the caller's thread.
            break;
        }
    }
}

CFileReader::~CFileReader() {
    Cancel();
    for (std::thread& worker : m_workers) worker.join();
}

void CFileReader::Cancel() {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

std::unique_ptr<CFileReader::Result> CFileReader::Read(int index) const {
    auto result = std::make_unique<Result>();
    result->index = index;
    result->path = m_files[static_cast<size_t>(index)];
    if (mayBeVideo(result->path)) {
        std::lock_guard<std::mutex> hold(VideoCacheLock());
        result->added = result->entries.AddFile(result->path.c_str());
    } else {
        result->added = result->entries.AddFile(result->path.c_str());
    }
    return result;
}

void CFileReader::Work() {
    for (;;) {
        int index = 0;
        {
            std::unique_lock<std::mutex> hold(m_mutex);
            const int window = kReadAheadPerWorker * std::max(1, WorkerCount());
            m_changed.wait(hold, [&] {
                return m_cancelled || m_next >= FileCount() || m_next < m_taken + window;
            });
            if (m_cancelled || m_next >= FileCount()) return;
            index = m_next++;
        }
        std::unique_ptr<Result> result = Read(index);
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            if (m_cancelled) return;
            m_results[static_cast<size_t>(index)] = std::move(result);
        }
        m_changed.notify_all();
        if (m_ready) m_ready();
    }
}

std::vector<std::unique_ptr<CFileReader::Result>> CFileReader::TakeReady() {
    std::vector<std::unique_ptr<Result>> ready;
    if (m_workers.empty()) {
        if (!Done()) ready.push_back(Read(m_taken++));
        return ready;
    }
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        while (!m_cancelled && m_taken < FileCount() && m_results[static_cast<size_t>(m_taken)]) {
            ready.push_back(std::move(m_results[static_cast<size_t>(m_taken)]));
            ++m_taken;
        }
    }
    if (!ready.empty()) m_changed.notify_all();  // room to read ahead again
    return ready;
}

void CFileReader::WaitForNext() {
    if (m_workers.empty()) return;
    std::unique_lock<std::mutex> hold(m_mutex);
    m_changed.wait(hold, [&] {
        return m_cancelled || m_taken >= FileCount() || m_results[static_cast<size_t>(m_taken)];
    });
}
