// SPDX-License-Identifier: GPL-2.0-or-later
// The compression dialog of an AVI conversion: the compressions this build can write, with
// their descriptions, "uncompressed" first, and the quality and key-frame interval of those
// codecs that have them.
#pragma once

#include <QDialog>
#include <vector>

#include "convert/avi_writer.h"
#include "ui/prompts.h"

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QSlider;
class QSpinBox;

class CCompressorChooser : public QDialog {
    Q_OBJECT
  public:
    // `codecs` as AvailableAviCodecs() lists them.
    explicit CCompressorChooser(std::vector<AviCodecChoice> codecs, QWidget* parent = nullptr);

    // Selects the choice's codec and settings (an unknown or empty codec selects the first).
    void SetChoice(const CompressorChoice& choice);
    // The selected codec with its settings; -1 for a setting the codec does not have.
    CompressorChoice GetChoice() const;

    QListWidget* CodecList() const { return m_list; }
    QSlider* QualitySlider() const { return m_quality; }
    QSpinBox* KeyIntervalBox() const { return m_keyInterval; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

  private:
    // Shows the selected codec's defaults and enables the settings it has.
    void OnCodecChanged(int row);

    std::vector<AviCodecChoice> m_codecs;
    QListWidget* m_list = nullptr;
    QSlider* m_quality = nullptr;
    QLabel* m_qualityValue = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QSpinBox* m_keyInterval = nullptr;
    QLabel* m_keyLabel = nullptr;
    QLabel* m_keyUnit = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
