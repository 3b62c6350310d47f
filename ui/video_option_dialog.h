// SPDX-License-Identifier: GPL-2.0-or-later
// The options dialog of a conversion: output type, frame rate, frame size and output path.
// Its OK runs the engine's checks and corrections (CheckAndCorrectSettings), so it accepts
// exactly what the command line accepts.
#pragma once

#include <QDialog>
#include <array>

#include "convert/conversion_settings.h"
#include "ui/option_memory.h"

class CEstimateRunner;
class CPictureList;
class QGroupBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QPushButton;
class QRadioButton;

class CVideoOptionDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CVideoOptionDialog(QWidget* parent = nullptr);

    // The fields as they stand; after an accepted run, the checked and corrected settings.
    const ConversionSettings& GetSettings() const { return m_settings; }
    // Sets the fields and shows them in the controls (the creator presets width and height).
    void SetSettings(const ConversionSettings& settings);

    // What each type was last used with (its output and quality): switching to a type shows
    // its own, as long as the path field still holds what the previous type was shown with.
    void SetTypeMemory(const OptionMemory& memory);

    // The list being converted (borrowed): OK refuses an output that is one of its files,
    // with the engine's check the command line makes.
    // The first picture's size: "Keep shape" links the width and height in its shape, on
    // while that shape is known (both sides positive), off and disabled otherwise.
    void SetPictureShape(unsigned width, unsigned height);
    void SetPictureList(const CPictureList* list) {
        m_list = list;
        ScheduleEstimate();
    }

    // The filter the "..." save dialog offers for a type: the type's filter text in the form
    // the file dialog reads, "Avi Movie (*.Avi *.avi)" for "Avi Movie (*.Avi)|*.avi||".
    static QString BrowseFilter(OutputType type);

    // The controls, for the widget tests.
    QLineEdit* PathEdit() const { return m_path; }
    QLineEdit* WidthEdit() const { return m_width; }
    QLineEdit* HeightEdit() const { return m_height; }
    QLineEdit* RateEdit() const { return m_rate; }
    QCheckBox* SourceTimingBox() const { return m_sourceTiming; }
    QRadioButton* TypeButton(OutputType type) const { return m_types[static_cast<int>(type)]; }
    QSpinBox* QualityBox() const { return m_quality; }
    QPushButton* BrowseButton() const { return m_browse; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    // The GIF's colours: "Standard palette" or "Best for these pictures"; shown for the GIF only.
    QComboBox* ColorsBox() const { return m_colors; }
    // The GIF's loss, 0 ("None") to 200; shown beside the colours.
    QSpinBox* LossyBox() const { return m_lossy; }
    // The resize: "Sharp pixels" or "Smooth", the type's own until another is chosen.
    QComboBox* ScaleBox() const { return m_scale; }
    // The fit: "Stretch", "Fit inside" or "Fill", the type's last until another is chosen.
    QComboBox* FitBox() const { return m_fit; }
    // The background, as the command line's --background takes it; empty: the type's own.
    QLineEdit* BackgroundEdit() const { return m_background; }
    // Links the width and height to the first picture's shape.
    QCheckBox* KeepShapeBox() const { return m_keepShape; }
    // The output's size and length as the settings stand ("About 6.4 MB, 12.0 s"), worked out
    // off the window's thread a moment after each change; empty while there is none.
    QLabel* EstimateLabel() const { return m_estimate; }
    CEstimateRunner* Estimator() const { return m_estimator; }

  public slots:
    // OK: reads the controls, runs the checks in their order and those of the output place,
    // shows the corrected path and ends the dialog; on the first failure shows its message,
    // puts the focus on the field and stays open with what was typed.
    void accept() override;
    // The dialog's end, however it ends: no estimate goes on behind it (the render needs the
    // CPUs).
    void done(int result) override;
    // "...": a save dialog with the current type's filter; the path is kept on Cancel.
    void OnBrowse();

  private:
    // Reads the controls into the fields in the exchange order (type, path, height, width,
    // rate, quality); stops at a size field that is not a number in the type's range.
    SettingsCheck ReadControls();
    void WriteControls();
    void Refuse(const SettingsCheck& check);
    // Where the output goes, after the engine's checks passed: a file name for an animation,
    // the whole path for a relative one, no input overwritten, a folder that is there (made
    // when the user agrees) and takes new files.
    SettingsCheck CheckOutputPlace();
    // An output that would write over a file (the animation, or pictures of the sequence's
    // folder) is replaced only when the user says so; the save dialog's own question about
    // the file chosen there counts as the answer.
    SettingsCheck ConfirmReplace();
    // The second group of types ("For the web") with the quality control.
    QGroupBox* BuildWebGroup();
    OutputType CheckedType() const;
    // Enables the quality control for a type that has one and shows its value.
    void ShowQualityOf(OutputType type);
    void ShowColorsForType();
    // Shows the type's resize: the one chosen for it, else its own.
    void ShowScaleOf(OutputType type);
    // Shows the type's fit and background: those chosen for it, else its last.
    void ShowFitOf(OutputType type);
    // With "Keep shape": the other side of the one just typed, in the first picture's shape.
    void FollowShape(bool fromWidth);
    // A frame size beyond what `type` takes is brought within it keeping its shape, and said
    // so once; the size typed comes back with a type that takes it.
    void FitSizeToType(OutputType type);
    // The background field, read; false (said so, the focus on it) when it names no colour.
    bool ReadBackground();
    // Asks for the estimate of the settings as they stand (none for settings OK would refuse,
    // an AVI, whose compression is chosen later, or an empty list).
    void ScheduleEstimate();

    ConversionSettings m_settings;
    const CPictureList* m_list = nullptr;
    QString m_browsedPath;  // the file the save dialog last confirmed, as a whole path
    OptionMemory m_memory;
    OutputType m_shownType = OutputType::Avi;  // the type the path field was last set for
    std::array<QRadioButton*, kOutputTypeCount> m_types{};
    QLineEdit* m_path = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_rate = nullptr;
    QCheckBox* m_sourceTiming = nullptr;  // "As the sources"
    QSpinBox* m_quality = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_colorsLabel = nullptr;
    QComboBox* m_colors = nullptr;
    QLabel* m_lossyLabel = nullptr;
    QSpinBox* m_lossy = nullptr;
    QComboBox* m_scale = nullptr;
    QComboBox* m_fit = nullptr;
    QLineEdit* m_background = nullptr;
    QCheckBox* m_keepShape = nullptr;
    unsigned m_pictureWidth = 0, m_pictureHeight = 0;  // the first picture's; 0: unknown
    // The size as typed or set, and what FitSizeToType brought the fields to for a type that
    // takes less: a type that takes the typed size has it back.
    QString m_typedWidth, m_typedHeight, m_fittedWidth, m_fittedHeight;
    QLabel* m_estimate = nullptr;
    CEstimateRunner* m_estimator = nullptr;
};
