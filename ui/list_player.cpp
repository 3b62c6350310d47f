// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/list_player.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>

#include "list/picture_list.h"
#include "list/timeline.h"
#include "ui/image_preview.h"
#include "ui/instant_button.h"
#include "ui/option_memory.h"

namespace {

std::chrono::nanoseconds toNanoseconds(FrameDuration time) {
    if (time.den <= 0) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(
        static_cast<int64_t>((static_cast<__int128>(time.num) * 1000000000) / time.den));
}

FrameDuration plus(FrameDuration a, FrameDuration b) {
    // Kept exact, so that hours of playing never drift.
    const codecs::FrameTime sum = timeline::Add({a.num, a.den}, {b.num, b.den});
    return {sum.num, sum.den};
}

}  // namespace

CListPlayer::CListPlayer(CPictureList& list, QAbstractItemModel* model, CImagePreview* screen,
                         QWidget* parent)
    : QObject(parent), m_list(list), m_screen(screen) {
    m_play = new CInstantButton(tr("&Play"), parent);
    m_asOutput = new QCheckBox(tr("as the &output"), parent);
    m_asOutput->setToolTip(
        tr("Play at the output's size, fit and resize, as the options dialog last set them"));
    m_position = new QLabel(parent);
    m_position->setTextFormat(Qt::PlainText);
    m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CListPlayer::Tick);
    connect(m_asOutput, &QCheckBox::toggled, this, [this] {
        // Playing on from the frame shown, at the other size.
        if (IsPlaying()) Play(m_lastRow);
    });
    // Any edit of the list ends the playing: the frames decoded ahead are of the old list.
    const auto edited = [this] {
        Stop();
        UpdateControls();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, edited);
    connect(model, &QAbstractItemModel::rowsRemoved, this, edited);
    connect(model, &QAbstractItemModel::rowsMoved, this, edited);
    connect(model, &QAbstractItemModel::layoutChanged, this, edited);
    connect(model, &QAbstractItemModel::dataChanged, this, edited);
    connect(model, &QAbstractItemModel::modelReset, this, edited);
    UpdateControls();
}

CListPlayer::~CListPlayer() {
    // The workers post to this object; they are gone before it is.
    End();
}

void CListPlayer::SetClock(Clock clock) {
    m_clock = std::move(clock);
}

void CListPlayer::Play(int row) {
    End();
    const int count = m_list.GetEntryCount();
    if (count <= 0) {
        UpdateControls();
        return;
    }
    if (row < 0 || row >= count) row = 0;
    // What the options dialog would open with now.
    const PictureEntry* first = m_list.GetEntry(0);
    const ConversionSettings settings =
        PresetSettings(LoadOptionMemory(), static_cast<unsigned>(std::max(first->nWidth, 0)),
                       static_cast<unsigned>(std::max(first->nHeight, 0)));
    PreviewOptions options;
    options.first = row;
    options.asOutput = m_asOutput->isChecked();
    options.width = static_cast<int>(settings.width);
    options.height = static_cast<int>(settings.height);
    options.shape = FrameShapeOf(settings);
    // Frames as large as the slot shows them, in the screen's own pixels.
    const QSize box =
        (QSizeF(std::max(1, m_screen->width() - 2), std::max(1, m_screen->height() - 2)) *
         m_screen->devicePixelRatioF())
            .toSize();
    options.boxWidth = box.width();
    options.boxHeight = box.height();
    options.workers = m_workers;
    options.decode = m_decode;
    options.onReady = [this] {
        // From a worker: a wake-up, nothing more.
        QMetaObject::invokeMethod(this, &CListPlayer::Tick, Qt::QueuedConnection);
    };
    m_engine = std::make_unique<PreviewPlayer>(PreviewEntriesOf(m_list, settings), options);
    if (m_engine->WorkerCount() == 0) {
        const QString why = QString::fromStdString(m_engine->StartStatus().message());
        m_engine.reset();
        m_position->setText(tr("Cannot play: %1").arg(why));
        UpdateControls();
        return;
    }
    m_anyShown = false;
    m_elapsed = {0, 1};
    m_lastRow = row;
    m_shown = m_late = m_waited = 0;
    UpdateControls();
    emit started();
    Tick();
}

void CListPlayer::Pause() {
    if (!IsPlaying()) return;
    const int row = m_anyShown ? m_lastRow : -1;
    End();
    UpdateControls();
    if (row < 0) return;
    // The window selects the row, which puts its thumbnail in the centre: the frame shown
    // goes back there.
    const CxImage* shown = m_screen->GetImage();
    CxImage keep = shown ? *shown : CxImage();
    emit paused(row);
    if (keep.IsValid()) m_screen->SetImage(keep);
}

void CListPlayer::Toggle(int row) {
    if (IsPlaying())
        Pause();
    else
        Play(row);
}

void CListPlayer::Stop() {
    if (!IsPlaying()) return;
    End();
    m_position->clear();
    UpdateControls();
    emit stopped();
}

void CListPlayer::End() {
    m_timer.stop();
    if (m_engine) m_engine->Stop();
    m_engine.reset();
    m_haveNext = false;
    m_next = PlayedFrame{};
}

bool CListPlayer::NextFrameReady() {
    if (!m_engine) return false;
    if (!m_haveNext) m_haveNext = m_engine->TryNext(m_next);
    return m_haveNext;
}

std::chrono::nanoseconds CListPlayer::Due() const {
    return m_anchor + toNanoseconds(m_elapsed);
}

void CListPlayer::Tick() {
    if (!m_engine) return;
    const std::chrono::nanoseconds now = m_clock();
    for (;;) {
        if (!NextFrameReady()) {
            // Its time has come and it is still being decoded: shown the moment it is.
            if (m_anyShown && now >= Due()) m_behind = true;
            break;
        }
        if (!m_anyShown) {
            m_anchor = now;
        } else {
            const std::chrono::nanoseconds due = Due();
            if (now < due) break;
            if (now - due > kLateness) {
                // Behind (a frame decoded late, a busy window): the frames after it keep their
                // spacing from now on, and none is skipped.
                ++m_late;
                m_anchor += now - due;
            }
        }
        if (m_behind) ++m_waited;
        m_behind = false;
        Show(m_next, now);
        m_haveNext = false;
        m_next = PlayedFrame{};
    }
    if (!m_engine) return;
    // The next frame's time, when it is here; otherwise its arrival calls again.
    if (m_haveNext || now < Due()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(Due() - now);
        m_timer.start(static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 1000)));
    }
}

void CListPlayer::Show(PlayedFrame& frame, std::chrono::nanoseconds now) {
    m_screen->SetImage(frame.image);
    m_anyShown = true;
    m_lastRow = frame.entry;
    m_elapsed = plus(m_elapsed, frame.duration);
    ++m_shown;
    // The position and the length, in figures alone: nothing to translate.
    m_position->setText(
        QStringLiteral("%1 / %2").arg(QString::fromStdString(PlayTimeText(frame.position)),
                                      QString::fromStdString(PlayTimeText(m_engine->Length()))));
    emit frameShown(frame.entry, now.count());
}

void CListPlayer::UpdateControls() {
    m_play->setText(IsPlaying() ? tr("&Pause") : tr("&Play"));
    m_play->setEnabled(IsPlaying() || m_list.GetEntryCount() > 0);
}
