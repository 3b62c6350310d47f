// SPDX-License-Identifier: GPL-2.0-or-later
// The options dialog's estimate of the output's size: worked out by the engine's estimate
// (convert/size_estimate.h) on a thread of its own a moment after the last change, so that
// typing never waits for it. A newer request stops the one in progress, whose answer is then
// dropped; only the latest request's answer is told.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "convert/size_estimate.h"

class CEstimateRunner : public QObject {
    Q_OBJECT
  public:
    // How long after the last request the work starts.
    static constexpr int kDelayMs = 250;

    explicit CEstimateRunner(QObject* parent = nullptr);
    // Stops the work in progress and waits for its threads.
    ~CEstimateRunner() override;
    CEstimateRunner(const CEstimateRunner&) = delete;
    CEstimateRunner& operator=(const CEstimateRunner&) = delete;

    // Estimates `plan` once no other request came for kDelayMs.
    void Request(RenderPlan plan);
    // No estimate wanted: the work in progress is stopped and nothing is told.
    void Clear();
    // The estimate as the dialog shows it, in the user's language: in English the engine's
    // EstimateText, "About 6.4 MB, 12.0 s".
    static QString Text(int64_t bytes, double seconds);
    // Requests made so far that were answered (for the tests).
    int Answered() const { return m_answered; }

  signals:
    // The latest request's estimate, "About 6.4 MB, 12.0 s"; empty when there is none.
    void Ready(const QString& text);

  private:
    struct Job {
        std::thread thread;
        std::stop_source stop;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };
    void Start();
    void StopAll();
    void Reap();

    QTimer m_delay;
    RenderPlan m_plan;
    int m_generation = 0;
    int m_answered = 0;
    std::vector<std::unique_ptr<Job>> m_jobs;
};
