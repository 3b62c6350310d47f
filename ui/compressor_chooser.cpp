// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/compressor_chooser.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The codecs' descriptions that have words in them, for the translations; the others are names.
[[maybe_unused]] const char* const kDescriptions[] = {
    QT_TRANSLATE_NOOP("CCompressorChooser", "Uncompressed 24-bit RGB (full frames, large files)"),
    QT_TRANSLATE_NOOP("CCompressorChooser", "FFV1 (lossless)"),
    QT_TRANSLATE_NOOP("CCompressorChooser", "HuffYUV (lossless)"),
};

}  // namespace

// Row i of the list is entry i of m_codecs, and the other methods index the vector by row, so the
// list must not be sorted or filtered on its own.
CCompressorChooser::CCompressorChooser(std::vector<AviCodecChoice> codecs, QWidget* parent)
    : QDialog(parent), m_codecs(std::move(codecs)) {
    setWindowTitle(tr("Video Compression"));

    m_list = new QListWidget(this);
    for (const AviCodecChoice& codec : m_codecs) {
        // The description is looked up at run time under this class's name; one without a
        // translation comes back unchanged. The codec's own name follows in brackets,
        // untranslated.
        m_list->addItem(tr(codec.description.c_str()) + QStringLiteral("  (") +
                        QString::fromStdString(codec.name) + QLatin1Char(')'));
    }
    // Every description in full, every codec without scrolling.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int frame = 2 * m_list->frameWidth();
    // With the horizontal scroll bar off, a narrower list would cut the longest description. The
    // width is that text plus the frame and 16 spare pixels, but at least 40 average characters.
    m_list->setMinimumWidth(std::max(m_list->sizeHintForColumn(0) + frame + 16,
                                     m_list->fontMetrics().averageCharWidth() * 40));
    m_list->setFixedHeight(m_list->sizeHintForRow(0) * std::max(m_list->count(), 1) + frame);

    m_qualityLabel = new QLabel(tr("&Quality:"), this);
    m_quality = new QSlider(Qt::Horizontal, this);
    m_quality->setRange(0, 100);
    m_quality->setPageStep(10);
    m_qualityLabel->setBuddy(m_quality);
    m_qualityValue = new QLabel(this);
    // Room for the widest value from the start, so the slider does not change length as the number
    // goes from 9 to 100.
    m_qualityValue->setMinimumWidth(
        m_qualityValue->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    connect(m_quality, &QSlider::valueChanged, m_qualityValue,
            [this](int value) { m_qualityValue->setNum(value); });

    m_keyLabel = new QLabel(tr("&Key frame at least every"), this);
    m_keyInterval = new QSpinBox(this);
    m_keyInterval->setRange(1, 1000);
    m_keyLabel->setBuddy(m_keyInterval);
    m_keyUnit = new QLabel(tr("frames"), this);

    auto* settings = new QGridLayout;
    settings->addWidget(m_qualityLabel, 0, 0);
    // The slider spans columns 1 and 2, and column 2 takes the spare width, so the slider grows
    // with the window while the spin box below it keeps its size.
    settings->addWidget(m_quality, 0, 1, 1, 2);
    settings->addWidget(m_qualityValue, 0, 3);
    settings->addWidget(m_keyLabel, 1, 0);
    settings->addWidget(m_keyInterval, 1, 1);
    settings->addWidget(m_keyUnit, 1, 2);
    settings->setColumnStretch(2, 1);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* listLabel = new QLabel(tr("&Compressor:"), this);
    listLabel->setBuddy(m_list);
    layout->addWidget(listLabel);
    layout->addWidget(m_list);
    layout->addLayout(settings);
    layout->addWidget(m_buttons);

    connect(m_list, &QListWidget::currentRowChanged, this, &CCompressorChooser::OnCodecChanged);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    m_list->setCurrentRow(0);
    // Selecting a row signals only when the current row changes. With no codecs it stays at -1 and
    // nothing is signalled, so this direct call is what disables the settings and OK.
    OnCodecChanged(m_list->currentRow());
}

// A negative default means the codec lacks that setting. The enabled state set here is more than
// appearance: SetChoice and GetChoice read it to tell which settings apply.
void CCompressorChooser::OnCodecChanged(int row) {
    // The row is -1 when nothing is selected, so it is checked before it is cast to an unsigned
    // index.
    const bool valid = row >= 0 && row < static_cast<int>(m_codecs.size());
    const int quality = valid ? m_codecs[static_cast<size_t>(row)].defaultQuality : -1;
    const int key = valid ? m_codecs[static_cast<size_t>(row)].defaultKeyInterval : -1;
    for (QWidget* w : {static_cast<QWidget*>(m_quality), static_cast<QWidget*>(m_qualityLabel),
                       static_cast<QWidget*>(m_qualityValue)}) {
        w->setEnabled(quality >= 0);
    }
    for (QWidget* w : {static_cast<QWidget*>(m_keyInterval), static_cast<QWidget*>(m_keyLabel),
                       static_cast<QWidget*>(m_keyUnit)}) {
        w->setEnabled(key >= 0);
    }
    m_quality->setValue(quality >= 0 ? quality : 100);
    // Must follow setValue, whose signal writes the number into this label: a codec without
    // quality would otherwise show 100. It is also needed when the slider does not move, as when
    // going from such a codec, slider at 100 and label blank, to one whose default is 100.
    m_qualityValue->setText(quality >= 0 ? QString::number(quality) : QString());
    m_keyInterval->setValue(key >= 0 ? key : 1);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(valid);
}

// The search runs to the end, so of two codecs with the same name the later one is selected.
void CCompressorChooser::SetChoice(const CompressorChoice& choice) {
    int row = 0;
    for (size_t i = 0; i < m_codecs.size(); ++i) {
        if (m_codecs[i].name == choice.codec) row = static_cast<int>(i);
    }
    m_list->setCurrentRow(row);
    // When the row is already current no signal comes, and values left from before would stay. The
    // defaults are therefore set first and the choice's own values laid over them; a quality below
    // 0 or an interval below 1 keeps the default.
    OnCodecChanged(row);
    if (choice.quality >= 0 && m_quality->isEnabled()) m_quality->setValue(choice.quality);
    if (choice.keyInterval >= 1 && m_keyInterval->isEnabled()) {
        m_keyInterval->setValue(choice.keyInterval);
    }
}

CompressorChoice CCompressorChooser::GetChoice() const {
    CompressorChoice choice;
    const int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_codecs.size())) return choice;
    choice.codec = m_codecs[static_cast<size_t>(row)].name;
    // isEnabled is also false while a parent widget is disabled, so disabling the whole dialog
    // before this call would lose both settings.
    if (m_quality->isEnabled()) choice.quality = m_quality->value();
    if (m_keyInterval->isEnabled()) choice.keyInterval = m_keyInterval->value();
    return choice;
}

bool Prompts::ChooseCompressor(QWidget* parent, CompressorChoice& choice) {
    CCompressorChooser chooser(AvailableAviCodecs(), parent);
    chooser.SetChoice(choice);
    // The caller's choice is left untouched on Cancel; it is written only once the dialog was
    // accepted.
    if (chooser.exec() != QDialog::Accepted) return false;
    choice = chooser.GetChoice();
    return !choice.codec.empty();
}
