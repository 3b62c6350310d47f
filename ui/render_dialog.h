// SPDX-License-Identifier: GPL-2.0-or-later
// The render progress dialog: sets up the output (the AVI compressor chooser with its Try
// again / Cancel loop), then renders one entry at a time through the RenderEngine, showing the
// frames, the progress and the time left; at the end it completes the output, opens it with
// the desktop and closes, then says what could not be read or saved. Cancel, Escape and the
// close box end the render between two frames.
//
// The window's thread only draws and answers: the output is set up, each entry rendered and
// written, and the output completed or ended on a thread of the dialog's (the consumer), one
// entry at a time, while the window shows the one before. The set-up's dialogs (the compressor
// chooser, its messages) are shown on the window's thread. Where no thread can be had, all of
// it runs on the window's thread, the entries from a timer, one per turn of the event loop.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "convert/render_engine.h"
#include "ui/prompts.h"

class CImagePreview;
class CPictureList;
class QLabel;
class QProgressBar;
class QPushButton;

// The time left of a render, from the pace of its recent frames: their mean time over the last
// few frames (the current pace), smoothed over a longer stretch so that it does not jump about
// when the pace quickens, and never below what the current pace gives for the frames left. A
// quick start (frames prepared ahead, an encoder filling its look-ahead) does not make a long
// render look short.
class RenderTimeLeft {
  public:
    // The frames done so far (1, 2, ...) and the seconds since the render began.
    void Add(int done, double seconds);
    // The seconds left for `total` frames; -1 before the second frame.
    double SecondsLeft(int total) const;

  private:
    static constexpr int kRecentFrames = 16;      // the current pace's stretch
    std::deque<std::pair<int, double>> m_recent;  // (done, seconds), the oldest first
    double m_smoothed = -1;                       // seconds a frame, smoothed
    double m_current = -1;                        // seconds a frame, over m_recent
    int m_done = 0;
};

class CRenderDialog : public QDialog {
    Q_OBJECT
  public:
    // How a run ended.
    enum class Outcome {
        NotRun,
        Abandoned,  // the output could not be set up and the user gave up: nothing rendered
        Cancelled,  // ended early by the user
        Finished,   // every entry written and the output completed
        Failed,     // stopped by a failed AVI write, or the output could not be completed
    };

    explicit CRenderDialog(QWidget* parent = nullptr);
    ~CRenderDialog() override;

    // The settings from the options dialog; the list is borrowed for the run.
    void SetSettings(const std::string& outputPath, int width, int height, CPictureList& list,
                     float frameRate, OutputType type);
    // The options dialog's settings whole (RenderEngine::Configure); the list is borrowed.
    void SetConversion(const ConversionSettings& settings, CPictureList& list) {
        m_engine.Configure(settings, list);
    }
    // The GIF's colour mode from the options dialog.
    void SetGifColors(GifColors colors) { m_engine.SetGifColors(colors); }
    void SetGifLossy(int lossy) { m_engine.SetGifLossy(lossy); }
    void SetShape(const imaging::FrameShape& shape) { m_engine.SetShape(shape); }
    void SetBackground(const std::optional<imaging::Rgba>& background) {
        m_engine.SetBackground(background);
    }

    // Sets the output up (before the dialog shows: the compressor chooser, the set-up
    // failure's Try again / Cancel), then runs the dialog modally until the render ends.
    int exec() override;

    Outcome GetOutcome() const { return m_outcome; }
    // The quality and key-frame interval of the types that have them (-1: the type's default).
    void SetEncoding(int quality, int keyInterval) { m_engine.SetEncoding(quality, keyInterval); }
    const RenderEngine& GetEngine() const { return m_engine; }
    CImagePreview* Preview() const { return m_preview; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* StatusLabel() const { return m_status; }
    QPushButton* CancelButton() const { return m_cancel; }

    // True while a one-file output is being completed after its last frame (an animation
    // assembled, a movie's index written), off the window's thread: the dialog goes on
    // painting. Cancel then stops an animation (the earlier file stays) and lets a movie be
    // completed, so that it plays.
    bool IsAssembling() const { return m_assembling; }
    // For tests: called on the completing thread before the output is completed, so that a
    // test can hold the completion while it looks at the dialog.
    void SetBeforeFinishForTesting(std::function<void()> hook) { m_beforeFinish = std::move(hook); }

    // The status line under the bar: "Frame 3 of 10", with the time left once known.
    static QString StatusText(int done, int total, double secondsLeft);

  signals:
    // After every rendered entry, with its progress position (the bar and the preview show
    // the newest entry at most every 16 ms, and always the first and the last).
    void frameRendered(int entry, int progress);

  public slots:
    // Cancel, Escape and the close box: stops between two frames, nothing more is written.
    void reject() override;

  private:
    class Consumer;

    bool SetUp();
    // Begin on the consumer, `chooser` on this thread; here where there is no consumer.
    RenderBeginResult BeginAside(const AviCompressorChooser& chooser);
    // The timer's turn where there is no consumer: one entry rendered here.
    void OnTick();
    // Shows the entry just rendered (m_step); then asks for the next one, or completes.
    void OnStep();
    void Complete();
    // The end of Complete, once the output is completed.
    void Completed(const RenderFinishResult& finished, bool stopped);
    // Without a consumer: Finish on a worker while the dialog's events go on; on this thread
    // when none starts.
    RenderFinishResult FinishAside();
    QWidget* MessageParent();

    // The engine is used by one thread at a time: the consumer while a piece of work it was
    // handed runs, the window's thread otherwise (the hand-over orders the two).
    RenderEngine m_engine;
    std::unique_ptr<Consumer> m_consumer;  // null: none could be started
    RenderStepResult m_step;               // the entry just rendered, shown by OnStep
    bool m_ending = false;                 // cancelled: the consumer ends the output
    RenderTimeLeft m_timeLeft;
    Outcome m_outcome = Outcome::NotRun;
    CompressorChoice m_choice;  // the last choice, offered again on Try again
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_running = false;
    bool m_assembling = false;
    bool m_cancelAsked = false;  // Cancel came while assembling
    bool m_finishStops = false;  // the finish being run gives up on Cancel
    std::function<void()> m_beforeFinish;
    qint64 m_lastShown = 0;    // m_clock's time of the last repaint
    QStringList m_unreadable;  // the first few names of each kind, for the closing message
    QStringList m_unsaved;

    CImagePreview* m_preview = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
};
