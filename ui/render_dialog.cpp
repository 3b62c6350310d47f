// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/render_dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <thread>

#include "convert/avi_writer.h"
#include "list/picture_list.h"
#include "platform/atomic_file.h"
#include "platform/worker_threads.h"
#include "ui/image_preview.h"
#include "ui/option_memory.h"
#include "ui/project_info.h"

namespace {
// How many file names of each kind the closing message lists.
constexpr int kNamesShown = 5;
// The time left is shown once this many frames and this much time have gone by.
constexpr int kFramesBeforeEstimate = 3;
constexpr qint64 kMillisecondsBeforeEstimate = 500;
// The shortest time between two repaints of the frame, the bar and the status: one refresh
// of a 60 Hz screen.
constexpr qint64 kShowIntervalMs = 16;

QString fileList(const QStringList& names, int count) {
    QString text;
    for (const QString& name : names) text += QStringLiteral("\n  ") + name;
    if (count > names.size()) text += QStringLiteral("\n  ...");
    return text;
}
}  // namespace

bool Prompts::OpenOutput(const QString& path) {
    return OpenWithDesktop(path.toStdString());
}

CRenderDialog::CRenderDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Render progress"));

    // The preview is 211 x 166 dialog units: a unit is a quarter of the average character
    // width across and an eighth of the line height down.
    m_preview = new CImagePreview(this);
    const QFontMetrics metrics = fontMetrics();
    m_preview->setFixedSize(211 * metrics.averageCharWidth() / 4, 166 * metrics.height() / 8);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_status = new QLabel(this);
    m_status->setMinimumHeight(metrics.height());
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &CRenderDialog::reject);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel(QStringLiteral("Progress"), this));
    progressRow->addWidget(m_progress, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cancel);
    buttonRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_preview, 0, Qt::AlignHCenter);
    layout->addLayout(progressRow);
    layout->addWidget(m_status);
    layout->addLayout(buttonRow);
    setFixedSize(sizeHint());

    // Back to back: one entry per turn of the event loop, which still paints and takes the
    // user's clicks between two entries.
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &CRenderDialog::OnTick);
}

CRenderDialog::~CRenderDialog() = default;

void CRenderDialog::SetSettings(const std::string& outputPath, int width, int height,
                                CPictureList& list, float frameRate, OutputType type) {
    m_engine.SetSettings(outputPath, width, height, list, frameRate, type);
}

QWidget* CRenderDialog::MessageParent() {
    return isVisible() || !parentWidget() ? static_cast<QWidget*>(this) : parentWidget();
}

QString CRenderDialog::StatusText(int done, int total, double secondsLeft) {
    QString text = QStringLiteral("Frame %1 of %2").arg(done).arg(total);
    if (secondsLeft >= 0) {
        const long long seconds = std::llround(std::ceil(secondsLeft));
        if (seconds >= 60) {
            text += QStringLiteral(", about %1 min %2 s left")
                        .arg(seconds / 60)
                        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
        } else {
            text += QStringLiteral(", about %1 s left").arg(seconds);
        }
    }
    return text;
}

bool CRenderDialog::SetUp() {
    // The chooser comes up over the main window: the dialog itself is not shown yet.
    QWidget* owner = MessageParent();
    const AviCompressorChooser chooser = [this, owner](AviCompression& compression) {
        // The chooser offers the compression chosen last, in this run or an earlier one.
        if (m_choice.codec.empty()) m_choice = LoadOptionMemory().compressor;
        if (!CurrentPrompts().ChooseCompressor(owner, m_choice)) return false;
        RememberCompressor(m_choice);
        compression.name = m_choice.codec;
        compression.quality = m_choice.quality;
        compression.keyInterval = m_choice.keyInterval;
        return true;
    };
    for (;;) {
        const RenderBeginResult begun = m_engine.Begin(chooser);
        if (begun.ok()) return true;
        if (m_engine.GetType() == OutputType::Avi) {
            // OK tries again with a new writer and the chooser; Cancel gives the render up.
            const QMessageBox::StandardButton answer = CurrentPrompts().Message(
                owner, QMessageBox::Warning, QString::fromLatin1(kProgramName),
                QString::fromUtf8(kAviSetupMessage), QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Ok);
            if (answer == QMessageBox::Ok) continue;
        } else {
            QString text = QString::fromStdString(begun.message);
            if (!begun.detail().empty())
                text += QStringLiteral("\n(") + QString::fromStdString(begun.detail()) +
                        QLatin1Char(')');
            ShowMessage(owner, text);
        }
        m_engine.Abort();
        return false;
    }
}

int CRenderDialog::exec() {
    if (m_outcome != Outcome::NotRun) return Rejected;
    if (!SetUp()) {
        m_outcome = Outcome::Abandoned;
        return Rejected;
    }
    m_status->setText(StatusText(0, m_engine.GetEntryCount(), -1));
    m_running = true;
    m_clock.start();
    m_timer.start();
    return QDialog::exec();
}

void CRenderDialog::OnTick() {
    if (!m_running) return;
    const RenderStepResult step = m_engine.Step();
    if (step.rendered) {
        const QString name = QString::fromStdString(step.path);
        if (step.unreadable && m_unreadable.size() < kNamesShown) m_unreadable << name;
        if (step.saveFailed && m_unsaved.size() < kNamesShown) m_unsaved << name;

        // The window shows the newest frame as often as a screen can: frames that come
        // faster than that are written but not painted, the first and last always are.
        const int done = m_engine.GetNextEntry();
        const int total = m_engine.GetEntryCount();
        const qint64 elapsed = m_clock.elapsed();
        if (done == 1 || done == total || m_engine.IsComplete() ||
            elapsed - m_lastShown >= kShowIntervalMs) {
            m_lastShown = elapsed;
            m_progress->setValue(step.progress);
            if (step.frame) m_preview->SetImage(*step.frame);
            double left = -1;
            if (done >= kFramesBeforeEstimate && elapsed >= kMillisecondsBeforeEstimate) {
                left = static_cast<double>(elapsed) / 1000.0 / done * (total - done);
            }
            m_status->setText(StatusText(done, total, left));
        }
        emit frameRendered(step.entry, step.progress);
    }
    if (!step.rendered || m_engine.IsComplete()) Complete();
}

void CRenderDialog::Complete() {
    if (!m_running) return;
    m_running = false;
    m_timer.stop();

    const bool stopped = m_engine.IsStopped();
    const OutputType type = m_engine.GetType();
    // A one-file output is completed off this thread: an animation is assembled from its
    // frames, a movie gets its index. A picture folder has nothing left to do.
    m_finishStops = OutputTypeCancelEnd(type) != CancelEnd::KeepPlayable;
    const RenderFinishResult finished =
        IsAnimationType(type) && !stopped ? FinishAside() : m_engine.Finish();
    if (m_cancelAsked && (m_finishStops ? !finished.ok() : finished.ok())) {
        // Cancelled while completing: an animation leaves nothing new and the earlier file
        // stays; a movie was completed all the same and plays. Nothing is reported or opened.
        m_outcome = Outcome::Cancelled;
        QDialog::reject();
        return;
    }
    const bool whole = finished.ok() && !stopped;
    m_outcome = whole ? Outcome::Finished : Outcome::Failed;
    if (whole) CurrentPrompts().OpenOutput(QString::fromStdString(m_engine.GetOutputPath()));

    // What went wrong, said after the dialog is gone, over the main window.
    QString report;
    if (!finished.ok()) report = QString::fromStdString(finished.message());
    const int total = m_engine.GetEntryCount();
    const int unreadable = m_engine.GetUnreadableCount();
    const int unsaved = m_engine.GetFailedSaveCount();
    if (unreadable > 0) {
        if (!report.isEmpty()) report += QStringLiteral("\n\n");
        report += QStringLiteral("%1 of %2 pictures could not be read and became black frames:")
                      .arg(unreadable)
                      .arg(total) +
                  fileList(m_unreadable, unreadable);
    }
    if (unsaved > 0) {
        if (!report.isEmpty()) report += QStringLiteral("\n\n");
        report += QStringLiteral("%1 of %2 frames could not be saved:").arg(unsaved).arg(total) +
                  fileList(m_unsaved, unsaved);
    }
    QDialog::accept();
    if (!report.isEmpty()) {
        ShowMessage(parentWidget(), report, whole ? QMessageBox::Warning : QMessageBox::Critical);
    }
}

RenderFinishResult CRenderDialog::FinishAside() {
    const QString frames = m_status->text();
    m_status->setText(m_finishStops ? tr("Assembling the animation...")
                                    : tr("Completing the movie..."));
    RenderFinishResult result;
    std::atomic<bool> done{false};
    QEventLoop loop;
    QPointer<QEventLoop> wake(&loop);
    std::thread worker;
    if (!tessaline::StartThread(worker, [&] {
             if (m_beforeFinish) m_beforeFinish();
             result = m_engine.Finish();
             done = true;
             QMetaObject::invokeMethod(
                 QCoreApplication::instance(),
                 [wake] {
                     if (wake) wake->quit();
                 },
                 Qt::QueuedConnection);
         }).ok()) {
        return m_engine.Finish();  // no thread to be had: here, as before
    }
    m_assembling = true;
    if (!done) loop.exec();
    worker.join();
    m_assembling = false;
    m_status->setText(frames);
    if (m_cancelAsked) tessaline::ClearStopRequest();
    return result;
}

void CRenderDialog::reject() {
    if (m_assembling) {
        // An animation's assembly gives up at its next frame; a movie is completed, since a
        // movie cut short still plays. Complete ends the dialog then.
        m_cancelAsked = true;
        m_cancel->setEnabled(false);
        if (m_finishStops) tessaline::RequestStop();
        return;
    }
    if (m_running) {
        m_running = false;
        m_timer.stop();
        m_engine.Abort();
        m_outcome = Outcome::Cancelled;
    }
    QDialog::reject();
}
