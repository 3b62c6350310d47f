// Reads files into picture-list entries on worker threads while the window goes on: each
// file into a list of its own, handed back strictly in the order the files were given, so
// that the rows appear in order however the workers finish. Cancel stops the workers from
// starting another file; a file being read is finished and dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "list/picture_list.h"

// The video layer's cache of open decoders belongs to the window's thread; a worker reading
// a video holds this lock for the read, and the window takes it (without waiting) to make a
// video thumbnail.
std::mutex& VideoCacheLock();

class CFileReader {
  public:
    struct Result {
        int index = 0;     // the file's place in the order given
        std::string path;  // as given
        int added = 0;     // entries read; 0 or less: the file cannot be read
        CPictureList entries;
    };

    // Starts reading `files` on `workers` threads (0: one per core). `ready` is called on a
    // worker whenever a result comes in; it must only post a wake-up to the window's thread.
    CFileReader(std::vector<std::string> files, int workers, std::function<void()> ready);
    // Cancels and waits for the workers.
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // The results that are ready next in order, without waiting; the file `NextIndex()` is
    // the one being waited for. Without workers (none could be started) one file is read
    // here per call.
    std::vector<std::unique_ptr<Result>> TakeReady();
    // Waits until the next result in order is ready or everything was taken (for tests and
    // the end of a run).
    void WaitForNext();
    // Stops handing out files; results not yet taken are dropped.
    void Cancel();

    int FileCount() const { return static_cast<int>(m_files.size()); }
    int NextIndex() const { return m_taken; }
    const std::string& FileName(int index) const { return m_files[static_cast<size_t>(index)]; }
    bool Done() const { return m_taken >= FileCount() || m_cancelled.load(); }
    int WorkerCount() const { return static_cast<int>(m_workers.size()); }

  private:
    void Work();
    std::unique_ptr<Result> Read(int index) const;

    std::vector<std::string> m_files;
    std::function<void()> m_ready;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_next{0};  // the next file a worker takes
    std::atomic<bool> m_cancelled{false};
    int m_taken = 0;  // results handed back so far (the window's thread only)
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Result>> m_results;  // by file index
};
