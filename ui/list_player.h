// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's player: Play/Pause beside the strip plays the list in the strip's centre
// slot from a chosen row, round and round, with the timing the options dialog would use (the
// remembered rate or the sources' timing) and, with "as the output" ticked, at the remembered
// output size, fit and resize. The position shows under the strip ("0:03.2 / 0:10.0").
//
// The frames are decoded ahead on the engine's preview workers (PreviewPlayer); the window's
// thread only shows those that are ready when they are due, so it answers while the list
// plays. A frame not ready in time is shown as soon as it is, and the clock moves on from
// there: every frame is shown, none is dropped. The clock can be replaced (tests step it).
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "convert/preview_player.h"

class CPictureList;
class CImagePreview;
class QAbstractItemModel;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

class CListPlayer : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    // Plays `list` (which `model` shows) into `screen`; its controls are children of `parent`.
    // Any change `model` reports stops the playing.
    CListPlayer(CPictureList& list, QAbstractItemModel* model, CImagePreview* screen,
                QWidget* parent);
    ~CListPlayer() override;

    QPushButton* PlayButton() const { return m_play; }
    QCheckBox* AsOutputBox() const { return m_asOutput; }
    QLabel* PositionLabel() const { return m_position; }

    bool IsPlaying() const { return m_engine != nullptr; }
    // Plays from `row` (the first row when out of the list); nothing for an empty list.
    void Play(int row);
    // Stops where it is: the frame shown stays, and `paused` names its row.
    void Pause();
    // Play from `row`, or Pause: the button and Space.
    void Toggle(int row);
    // Stops and lets the strip show the list again (an edit of the list).
    void Stop();

    // The time the frames are shown by; a steady clock unless replaced.
    void SetClock(Clock clock);
    // How the player decodes (for tests: the real decoder, watched); null: the engine's.
    void SetDecoder(PreviewDecode decode) { m_decode = std::move(decode); }
    void SetWorkerCount(int workers) { m_workers = workers; }
    // Whether the next frame is decoded and waiting to be shown.
    bool NextFrameReady();

    // Since the last Play: frames shown, and those shown late (more than kLateness after their
    // time) or waited for (not decoded by their time).
    int FramesShown() const { return m_shown; }
    int LateFrames() const { return m_late; }
    int WaitedFrames() const { return m_waited; }
    static constexpr std::chrono::milliseconds kLateness{15};

  public slots:
    // Shows the frames that are due by the clock, and sets the timer for the next one.
    void Tick();

  signals:
    // Playing began (the centre slot is the player's until it ends).
    void started();
    // A frame of `row` was shown when the clock read `clockNanoseconds`.
    void frameShown(int row, qint64 clockNanoseconds);
    // Paused on a frame of `row`.
    void paused(int row);
    // Stopped by a change of the list.
    void stopped();

  private:
    void End();
    void Show(PlayedFrame& frame, std::chrono::nanoseconds now);
    void UpdateControls();
    std::chrono::nanoseconds Due() const;

    CPictureList& m_list;
    CImagePreview* m_screen;
    QPushButton* m_play = nullptr;
    QCheckBox* m_asOutput = nullptr;
    QLabel* m_position = nullptr;
    QTimer m_timer;
    Clock m_clock;
    PreviewDecode m_decode;
    int m_workers = 0;

    std::unique_ptr<PreviewPlayer> m_engine;
    PlayedFrame m_next;  // taken from the engine, shown when due
    bool m_haveNext = false;
    bool m_anyShown = false;
    bool m_behind = false;  // the next frame's time passed while it was being decoded
    int m_lastRow = -1;     // the row of the frame shown last
    std::chrono::nanoseconds m_anchor{0};  // the clock's time of the first frame, as moved on
    FrameDuration m_elapsed{0, 1};         // the frames shown so far, together
    int m_shown = 0;
    int m_late = 0;
    int m_waited = 0;
};
