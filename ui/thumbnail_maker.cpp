// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/thumbnail_maker.h"

#include <QMetaObject>

#include "list/picture_list.h"
#include "platform/worker_threads.h"

CThumbnailMaker::CThumbnailMaker(QObject* parent) : QObject(parent) {}

CThumbnailMaker::~CThumbnailMaker() {
    Stop();
}

void CThumbnailMaker::Want(const std::vector<PictureEntry*>& entries) {
    std::deque<Job> jobs;
    std::unordered_map<const PictureEntry*, uint64_t> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The wish being made stays pending; the waiting ones are replaced.
        for (const Job& job : m_jobs) m_pending.erase(job.entry);
        m_jobs.clear();
        for (PictureEntry* entry : entries) {
            if (!entry || entry->nKind != EntryKind::VideoFrame || entry->pThumbnail ||
                m_pending.count(entry) > 0)
                continue;
            Job job{m_nextId++, entry, entry->szPath, entry->nFrame, entry->nWidth, entry->nHeight};
            m_pending[entry] = job.id;
            m_jobs.push_back(std::move(job));
        }
        if (m_jobs.empty()) return;
        m_stopping = false;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) return;
    const tessaline::Status started = tessaline::StartThread(m_thread, [this] { Work(); });
    if (started) return;
    // No thread to be had: the thumbnails are made here, as the window once did.
    std::deque<Job> here;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        here.swap(m_jobs);
    }
    for (Job& job : here) {
        Deliver(job.entry, job.id,
                std::make_shared<CxImage>(
                    MakeVideoFrameThumbnail(job.path, job.frame, job.width, job.height)));
    }
}

void CThumbnailMaker::Forget(const PictureEntry* entry) {
    m_pending.erase(entry);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_jobs, [entry](const Job& job) { return job.entry == entry; });
}

void CThumbnailMaker::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // Thumbnails handed back before the end may still be on their way; they are delivered
    // only to entries still pending, and nothing is pending now.
    m_pending.clear();
}

void CThumbnailMaker::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The video cache's decoders are shared with the readers and the render; the cache
        // keeps each one to one caller at a time.
        auto image = std::make_shared<CxImage>(
            MakeVideoFrameThumbnail(job.path, job.frame, job.width, job.height));
        QMetaObject::invokeMethod(
            this,
            [this, entry = job.entry, id = job.id, image = std::move(image)]() mutable {
                Deliver(entry, id, std::move(image));
            },
            Qt::QueuedConnection);
    }
}

void CThumbnailMaker::Deliver(PictureEntry* entry, uint64_t id, std::shared_ptr<CxImage> image) {
    const auto wish = m_pending.find(entry);
    // Forgotten, or wished for again since (a new entry at the same address): not this one.
    if (wish == m_pending.end() || wish->second != id) return;
    m_pending.erase(wish);
    entry->pThumbnail = std::make_unique<CxImage>(std::move(*image));
    entry->pSecondImage.reset();
    emit made(entry);
}
