// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/estimate_runner.h"

#include <QMetaObject>
#include <cstdio>
#include <utility>

#include "platform/worker_threads.h"

CEstimateRunner::CEstimateRunner(QObject* parent) : QObject(parent) {
    m_delay.setSingleShot(true);
    m_delay.setInterval(kDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &CEstimateRunner::Start);
}

CEstimateRunner::~CEstimateRunner() {
    m_delay.stop();
    StopAll();
    for (const std::unique_ptr<Job>& job : m_jobs) {
        if (job->thread.joinable()) job->thread.join();
    }
}

QString CEstimateRunner::Text(int64_t bytes, double seconds) {
    // The figures as the engine writes them; the words translated.
    const QString size = bytes >= 1000 ? QString::fromStdString(SizeText(bytes))
                                       : tr("%1 bytes").arg(static_cast<qlonglong>(bytes));
    char length[32];
    std::snprintf(length, sizeof length, "%.1f", seconds);
    return tr("About %1, %2 s").arg(size, QString::fromLatin1(length));
}

void CEstimateRunner::StopAll() {
    for (const std::unique_ptr<Job>& job : m_jobs) job->stop.request_stop();
}

void CEstimateRunner::Reap() {
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if ((*it)->done->load()) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

void CEstimateRunner::Request(RenderPlan plan) {
    ++m_generation;
    StopAll();
    m_plan = std::move(plan);
    m_delay.start();
}

void CEstimateRunner::Clear() {
    ++m_generation;
    m_delay.stop();
    StopAll();
}

void CEstimateRunner::Start() {
    Reap();
    auto job = std::make_unique<Job>();
    const int generation = m_generation;
    const std::stop_token stop = job->stop.get_token();
    const std::shared_ptr<std::atomic<bool>> done = job->done;
    // The work holds its own copy of the plan: the list may change meanwhile.
    const tessaline::Status started =
        tessaline::StartThread(job->thread, [this, plan = m_plan, generation, stop, done] {
            const SizeEstimate estimate = EstimateOutputSize(plan, stop);
            const QString text = estimate.ok() ? Text(estimate.bytes, estimate.seconds) : QString();
            const bool stopped = stop.stop_requested();
            // Told on the window's thread, unless a newer request came. The runner outlives
            // this thread (its destructor waits for it); a message still queued when it goes is
            // dropped with it.
            if (!stopped) {
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, text] {
                        if (generation != m_generation) return;
                        ++m_answered;
                        emit Ready(text);
                    },
                    Qt::QueuedConnection);
            }
            done->store(true);
        });
    if (!started.ok()) {
        emit Ready(QString());
        return;
    }
    m_jobs.push_back(std::move(job));
}
