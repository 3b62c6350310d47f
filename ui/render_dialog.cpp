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
#include <condition_variable>
#include <mutex>
#include <string_view>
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

// The AVI set-up's question, as the engine words it, in the user's language.
constexpr const char* kAviSetupText = QT_TRANSLATE_NOOP(
    "CRenderDialog", "Close the output file's player\n And please select a compression method.");
static_assert(std::string_view(kAviSetupText) == std::string_view(kAviSetupMessage));

QString fileList(const QStringList& names, int count) {
    QString text;
    for (const QString& name : names) text += QStringLiteral("\n  ") + name;
    if (count > names.size()) text += QStringLiteral("\n  ...");
    return text;
}
}  // namespace

// A thread that runs the pieces of work it is handed one after another, each followed by its
// answer on the window's thread. Work not begun when it ends is dropped.
class CRenderDialog::Consumer {
  public:
    explicit Consumer(QObject* receiver) : m_receiver(receiver) {}
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;
    // Waits for the work in hand.
    ~Consumer() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    tessaline::Status Start() {
        return tessaline::StartThread(m_thread, [this] { Run(); });
    }
    // Runs `work` on the thread once the work handed before it is done, then `answer` on the
    // receiver's thread.
    void Hand(std::function<void()> work, std::function<void()> answer) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_work.push_back({std::move(work), std::move(answer)});
        }
        m_changed.notify_all();
    }

  private:
    struct Piece {
        std::function<void()> work;
        std::function<void()> answer;
    };
    void Run() {
        for (;;) {
            Piece piece;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_quit || !m_work.empty(); });
                if (m_quit) return;
                piece = std::move(m_work.front());
                m_work.pop_front();
            }
            piece.work();
            QMetaObject::invokeMethod(m_receiver, std::move(piece.answer), Qt::QueuedConnection);
        }
    }

    QObject* m_receiver;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_work;
    bool m_quit = false;
    std::thread m_thread;
};

void RenderTimeLeft::Add(int done, double seconds) {
    if (done <= m_done) return;
    if (m_recent.empty()) m_recent.emplace_back(0, 0.0);  // the start
    const auto [lastDone, lastSeconds] = m_recent.back();
    const double pace = std::max(0.0, seconds - lastSeconds) / (done - lastDone);
    m_done = done;
    m_recent.emplace_back(done, seconds);
    while (m_recent.size() > static_cast<size_t>(kRecentFrames) + 1) m_recent.pop_front();
    const auto& [firstDone, firstSeconds] = m_recent.front();
    m_current = std::max(0.0, seconds - firstSeconds) / (done - firstDone);
    // Each frame moves the smoothed pace a little towards its own; the current pace holds it
    // up when frames slow down.
    constexpr double kWeight = 1.0 / (2 * kRecentFrames);
    m_smoothed = m_smoothed < 0 ? pace : m_smoothed + (pace - m_smoothed) * kWeight;
}

double RenderTimeLeft::SecondsLeft(int total) const {
    if (m_done < 2 || m_current < 0) return -1;
    return std::max(m_smoothed, m_current) * std::max(0, total - m_done);
}

bool Prompts::OpenOutput(const QString& path) {
    return OpenWithDesktop(path.toStdString()).ok();
}

CRenderDialog::CRenderDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Render progress"));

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
    m_cancel = new QPushButton(tr("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &CRenderDialog::reject);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel(tr("Progress"), this));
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

CRenderDialog::~CRenderDialog() {
    // The work in hand ends first; the engine then ends what is left of the render here.
    m_consumer.reset();
}

void CRenderDialog::SetSettings(const std::string& outputPath, int width, int height,
                                CPictureList& list, float frameRate, OutputType type) {
    m_engine.SetSettings(outputPath, width, height, list, frameRate, type);
}

QWidget* CRenderDialog::MessageParent() {
    return isVisible() || !parentWidget() ? static_cast<QWidget*>(this) : parentWidget();
}

QString CRenderDialog::StatusText(int done, int total, double secondsLeft) {
    QString text = tr("Frame %1 of %2").arg(done).arg(total);
    if (secondsLeft >= 0) {
        const long long seconds = std::llround(std::ceil(secondsLeft));
        if (seconds >= 60) {
            text += tr(", about %1 min %2 s left")
                        .arg(seconds / 60)
                        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
        } else {
            text += tr(", about %1 s left").arg(seconds);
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
        const RenderBeginResult begun = BeginAside(chooser);
        if (begun.ok()) return true;
        if (m_engine.GetType() == OutputType::Avi) {
            // OK tries again with a new writer and the chooser; Cancel gives the render up.
            const QMessageBox::StandardButton answer = CurrentPrompts().Message(
                owner, QMessageBox::Warning, QString::fromLatin1(kProgramName), tr(kAviSetupText),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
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

RenderBeginResult CRenderDialog::BeginAside(const AviCompressorChooser& chooser) {
    if (!m_consumer) return m_engine.Begin(chooser);
    // The encoder is opened on the consumer; the chooser, a dialog, is shown on this thread,
    // which waits for the set-up meanwhile, painting but taking no input.
    const AviCompressorChooser asked = [this, &chooser](AviCompression& compression) {
        bool chosen = false;
        QMetaObject::invokeMethod(
            this, [&] { chosen = chooser(compression); }, Qt::BlockingQueuedConnection);
        return chosen;
    };
    RenderBeginResult begun;
    bool done = false;
    QEventLoop wait;
    m_consumer->Hand([this, &asked, &begun] { begun = m_engine.Begin(asked); },
                     [&done, &wait] {
                         done = true;
                         wait.quit();
                     });
    if (!done) wait.exec(QEventLoop::ExcludeUserInputEvents);
    return begun;
}

int CRenderDialog::exec() {
    if (m_outcome != Outcome::NotRun) return Rejected;
    auto consumer = std::make_unique<Consumer>(this);
    if (consumer->Start().ok()) m_consumer = std::move(consumer);
    if (!SetUp()) {
        m_outcome = Outcome::Abandoned;
        return Rejected;
    }
    m_status->setText(StatusText(0, m_engine.GetEntryCount(), -1));
    m_running = true;
    m_clock.start();
    if (m_consumer) {
        m_consumer->Hand([this] { m_step = m_engine.Step(); }, [this] { OnStep(); });
    } else {
        m_timer.start();  // no thread to be had: here, one entry a turn
    }
    return QDialog::exec();
}

void CRenderDialog::OnTick() {
    if (!m_running) return;
    m_step = m_engine.Step();
    OnStep();
}

void CRenderDialog::OnStep() {
    // Cancelled meanwhile: the entry was written, and is not shown.
    if (!m_running) return;
    const RenderStepResult& step = m_step;
    if (step.rendered) {
        const QString name = QString::fromStdString(step.path);
        if (step.unreadable && m_unreadable.size() < kNamesShown) m_unreadable << name;
        if (step.saveFailed && m_unsaved.size() < kNamesShown) m_unsaved << name;

        // The window shows the newest frame as often as a screen can: frames that come
        // faster than that are written but not painted, the first and last always are.
        const int done = m_engine.GetNextEntry();
        const int total = m_engine.GetEntryCount();
        const qint64 elapsed = m_clock.elapsed();
        m_timeLeft.Add(done, static_cast<double>(elapsed) / 1000.0);
        if (done == 1 || done == total || m_engine.IsComplete() ||
            elapsed - m_lastShown >= kShowIntervalMs) {
            m_lastShown = elapsed;
            m_progress->setValue(step.progress);
            if (step.frame) m_preview->SetImage(*step.frame);
            double left = -1;
            if (done >= kFramesBeforeEstimate && elapsed >= kMillisecondsBeforeEstimate) {
                left = m_timeLeft.SecondsLeft(total);
            }
            m_status->setText(StatusText(done, total, left));
        }
        emit frameRendered(step.entry, step.progress);
    }
    if (!step.rendered || m_engine.IsComplete()) {
        Complete();
    } else if (m_running && m_consumer) {
        m_consumer->Hand([this] { m_step = m_engine.Step(); }, [this] { OnStep(); });
    }
}

void CRenderDialog::Complete() {
    if (!m_running) return;
    m_running = false;
    m_timer.stop();

    const bool stopped = m_engine.IsStopped();
    const OutputType type = m_engine.GetType();
    // A one-file output is completed while the dialog goes on: an animation is assembled from
    // its frames, a movie gets its index. A picture folder has little left to do.
    m_finishStops = OutputTypeCancelEnd(type) != CancelEnd::KeepPlayable;
    const bool aside = IsAnimationType(type) && !stopped;
    if (!m_consumer) {
        Completed(aside ? FinishAside() : m_engine.Finish(), stopped);
        return;
    }
    const QString frames = m_status->text();
    if (aside) {
        m_status->setText(m_finishStops ? tr("Assembling the animation...")
                                        : tr("Completing the movie..."));
        m_assembling = true;
    }
    auto finished = std::make_shared<RenderFinishResult>();
    m_consumer->Hand(
        [this, aside, finished] {
            if (aside && m_beforeFinish) m_beforeFinish();
            *finished = m_engine.Finish();
        },
        [this, aside, finished, frames, stopped] {
            if (aside) {
                m_assembling = false;
                m_status->setText(frames);
            }
            Completed(*finished, stopped);
        });
}

void CRenderDialog::Completed(const RenderFinishResult& finished, bool stopped) {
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
        report += tr("%1 of %2 pictures could not be read and became black frames:")
                      .arg(unreadable)
                      .arg(total) +
                  fileList(m_unreadable, unreadable);
    }
    if (unsaved > 0) {
        if (!report.isEmpty()) report += QStringLiteral("\n\n");
        report += tr("%1 of %2 frames could not be saved:").arg(unsaved).arg(total) +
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
    return result;
}

void CRenderDialog::reject() {
    if (m_assembling) {
        // An animation's assembly gives up at its next frame; a movie is completed, since a
        // movie cut short still plays. Complete ends the dialog then.
        m_cancelAsked = true;
        m_cancel->setEnabled(false);
        if (m_finishStops) m_engine.RequestStop();
        return;
    }
    // The output is being ended after a Cancel: the dialog closes then.
    if (m_ending) return;
    if (m_running) {
        m_running = false;
        m_timer.stop();
        m_outcome = Outcome::Cancelled;
        if (m_consumer) {
            // The entry in hand, if any, is written; the output then ends by its type's rule
            // (a movie is closed, which may take a while) off this thread.
            m_ending = true;
            m_cancel->setEnabled(false);
            m_consumer->Hand([this] { m_engine.Abort(); },
                             [this] {
                                 m_ending = false;
                                 QDialog::reject();
                             });
            return;
        }
        m_engine.Abort();
    }
    QDialog::reject();
}
