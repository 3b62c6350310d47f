// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the strip's missing video thumbnails on a thread of its own, so that the window goes
// on while a frame deep in a long video is decoded.
//
// The window says which entries it wants now (Want); the thread makes them one at a time,
// newest wish first, and hands each back on the window's thread, where it becomes the entry's
// thumbnail only if the entry is still waiting for it. Entries leaving the list are forgotten
// (Forget) first, so a thumbnail never reaches an entry that is gone, even one whose address a
// new entry took since. Everything but the thread's own work runs on the window's thread.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "imaging/ximage.h"
#include "list/picture_list.h"

class CThumbnailMaker : public QObject {
    Q_OBJECT
  public:
    explicit CThumbnailMaker(QObject* parent = nullptr);
    ~CThumbnailMaker() override;

    // The video entries without a thumbnail that the window shows now, most wanted first.
    // Wishes not started yet for other entries are dropped; the one being made goes on.
    void Want(const std::vector<PictureEntry*>& entries);
    // True while the entry's thumbnail is wished for or being made.
    bool IsPending(const PictureEntry* entry) const { return m_pending.count(entry) > 0; }
    bool HasPending() const { return !m_pending.empty(); }
    // The entry leaves the list: a thumbnail made for it is thrown away.
    void Forget(const PictureEntry* entry);
    // Drops every wish, waits for the thumbnail being made and ends the thread (before the
    // list goes). The next Want starts it again.
    void Stop();

  signals:
    // An entry got its thumbnail.
    void made(PictureEntry* entry);

  private:
    struct Job {
        uint64_t id = 0;
        PictureEntry* entry = nullptr;
        // Copied from the entry: the thread never reads the list.
        std::string path;
        int32_t frame = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    void Work();
    void Deliver(PictureEntry* entry, uint64_t id, std::shared_ptr<CxImage> image);

    // The window's thread only: the entries waiting, with the id of their wish.
    std::unordered_map<const PictureEntry*, uint64_t> m_pending;
    uint64_t m_nextId = 1;

    // Shared with the thread.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
