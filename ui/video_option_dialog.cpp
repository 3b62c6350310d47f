// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/video_option_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

#include "convert/frame_size.h"
#include "convert/output_place.h"
#include "convert/size_estimate.h"
#include "list/picture_list.h"
#include "ui/estimate_runner.h"
#include "ui/project_info.h"
#include "ui/prompts.h"

namespace {

// The Alt key of each output type's button: the letter of its label that gets the "&". Chosen
// so that no two controls of the dialog share a key (the fields take r, w, h, f, the group y).
char typeKey(OutputType type) {
    switch (type) {
        case OutputType::Avi:
            return 'v';
        case OutputType::Gif:
            return 'G';
        case OutputType::Swf:
            return 'S';
        case OutputType::JpgSequence:
            return 'J';
        case OutputType::TgaSequence:
            return 'T';
        case OutputType::BmpSequence:
            return 'B';
        case OutputType::IcoSequence:
            return 'I';
        case OutputType::Mp4:
            return 'M';
        case OutputType::WebM:
            return 'e';
        case OutputType::WebP:
            return 'A';
        case OutputType::Apng:
            return 'N';
        case OutputType::PngSequence:
            return 'P';
        case OutputType::Avif:
            return 'o';
    }
    return 0;
}

// The types' labels and the fixed messages of the settings' checks, for the translations;
// the engine itself speaks English (the command line's language).
[[maybe_unused]] const char* const kTranslatedTexts[] = {
    QT_TRANSLATE_NOOP("OutputType", "Avi Movie"),
    QT_TRANSLATE_NOOP("OutputType", "Gif Animation"),
    QT_TRANSLATE_NOOP("OutputType", "Swf Animation"),
    QT_TRANSLATE_NOOP("OutputType", "Jpg Sequence"),
    QT_TRANSLATE_NOOP("OutputType", "Tga Sequence"),
    QT_TRANSLATE_NOOP("OutputType", "Bmp Sequence"),
    QT_TRANSLATE_NOOP("OutputType", "Icon Sequence"),
    QT_TRANSLATE_NOOP("OutputType", "Mp4 Movie"),
    QT_TRANSLATE_NOOP("OutputType", "WebM Movie"),
    QT_TRANSLATE_NOOP("OutputType", "WebP Animation"),
    QT_TRANSLATE_NOOP("OutputType", "APNG Animation"),
    QT_TRANSLATE_NOOP("OutputType", "Png Sequence"),
    QT_TRANSLATE_NOOP("OutputType", "Avif Animation"),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please input ouput file name"),
    QT_TRANSLATE_NOOP("SettingsCheck", "Frame rate is wrong"),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please choose an output type."),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please enter a quality between 0 and 100."),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please enter a whole number for the height."),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please enter a whole number for the width."),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please enter a height between 1 and 1000."),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please enter a width between 1 and 1000."),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please enter a height between 1 and 4096."),
    QT_TRANSLATE_NOOP("SettingsCheck", "Please enter a width between 1 and 4096."),
    QT_TRANSLATE_NOOP("SettingsCheck",
                      "An icon can be at most 255 x 255 pixels. Please enter a height between 1 "
                      "and 255."),
    QT_TRANSLATE_NOOP("SettingsCheck",
                      "An icon can be at most 255 x 255 pixels. Please enter a width between 1 "
                      "and 255."),
};

// The type's label with its Alt key marked; a label without that letter is shown as it is.
QString typeButtonText(OutputType type) {
    QString text = QCoreApplication::translate("OutputType", OutputTypeLabel(type));
    const qsizetype at = text.indexOf(QLatin1Char(typeKey(type)));
    if (at >= 0) text.insert(at, QLatin1Char('&'));
    return text;
}

}  // namespace

CVideoOptionDialog::CVideoOptionDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Video Option"));

    auto* typeGroup = new QGroupBox(tr("File T&ype"), this);
    auto* typeGrid = new QGridLayout(typeGroup);
    for (int i = 0; i < kClassicOutputTypeCount; ++i) {
        const OutputType type = static_cast<OutputType>(i);
        m_types[i] = new QRadioButton(typeButtonText(type), typeGroup);
        // The three animations on the left, the four sequences on the right.
        if (IsAnimationType(type)) {
            typeGrid->addWidget(m_types[i], i, 0);
        } else {
            typeGrid->addWidget(m_types[i], i - 3, 1);
        }
    }
    QGroupBox* webGroup = BuildWebGroup();

    m_rate = new QLineEdit(this);
    m_width = new QLineEdit(this);
    m_height = new QLineEdit(this);
    m_path = new QLineEdit(this);
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setAutoDefault(false);
    m_browse->setFixedWidth(m_browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3);
    for (QLineEdit* number : {m_rate, m_width, m_height}) {
        number->setMaximumWidth(number->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10);
    }
    m_path->setMinimumWidth(m_path->fontMetrics().averageCharWidth() * 36);

    auto* fields = new QGridLayout;
    // Each field's label carries its Alt key.
    const auto label = [&](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    const auto row = [&](int r, const QString& text, QLineEdit* edit, QWidget* after) {
        fields->addWidget(label(text, edit), r, 0);
        fields->addWidget(edit, r, 1);
        if (after) fields->addWidget(after, r, 2, Qt::AlignLeft);
    };
    row(0, tr("Frame &rate"), m_rate, new QLabel(tr("frames/s"), this));
    // Each entry for its own time in its video or animation; a still for one frame of the rate.
    m_sourceTiming = new QCheckBox(tr("As the &sources"), this);
    fields->addWidget(m_sourceTiming, 0, 3, Qt::AlignLeft);
    row(1, tr("&Width"), m_width, new QLabel(tr("pixel"), this));
    row(2, tr("&Height"), m_height, new QLabel(tr("pixel"), this));
    fields->addWidget(label(tr("Output &file"), m_path), 3, 0);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    fields->addLayout(pathRow, 3, 1, 1, 3);
    fields->setColumnStretch(3, 1);
    // The GIF's colour mode, in the order of GifColors; the row keeps its place while hidden
    // so that the fixed-size dialog does not change shape with the type.
    m_colorsLabel = new QLabel(tr("&Colours:"), this);
    m_colors = new QComboBox(this);
    m_colorsLabel->setBuddy(m_colors);
    m_colors->addItem(tr("Standard palette"));
    m_colors->addItem(tr("Best for these pictures"));
    for (QWidget* widget :
         {static_cast<QWidget*>(m_colorsLabel), static_cast<QWidget*>(m_colors)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    fields->addWidget(m_colorsLabel, 4, 0);
    // Beside the colours, the GIF's LZW loss (0: none), shown and kept with them.
    m_lossyLabel = new QLabel(tr("&Lossy:"), this);
    m_lossy = new QSpinBox(this);
    m_lossy->setRange(0, 200);
    m_lossy->setSpecialValueText(tr("None"));
    m_lossy->setToolTip(tr("0 to 200: a smaller file, colours a little off"));
    m_lossyLabel->setBuddy(m_lossy);
    for (QWidget* widget : {static_cast<QWidget*>(m_lossyLabel), static_cast<QWidget*>(m_lossy)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    auto* gifRow = new QHBoxLayout;
    gifRow->addWidget(m_colors);
    gifRow->addSpacing(12);
    gifRow->addWidget(m_lossyLabel);
    gifRow->addWidget(m_lossy);
    gifRow->addStretch(1);
    fields->addLayout(gifRow, 4, 1, 1, 3);
    // How pictures are brought to the frame size, in the order of imaging::ScaleFilter.
    m_scale = new QComboBox(this);
    m_scale->addItem(tr("Sharp pixels"));
    m_scale->addItem(tr("Smooth"));
    fields->addWidget(label(tr("Resi&ze:"), m_scale), 5, 0);
    fields->addWidget(m_scale, 5, 1, 1, 2, Qt::AlignLeft);
    // How a picture of another shape fills the frame, in the order of imaging::Fit, and the
    // colour where it does not. Every letter of "Fit:" is another control's key: Tab reaches it.
    m_fit = new QComboBox(this);
    m_fit->addItem(tr("Stretch"));
    m_fit->addItem(tr("Fit inside"));
    m_fit->addItem(tr("Fill"));
    m_background = new QLineEdit(this);
    m_background->setMaximumWidth(m_background->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                  12);
    m_background->setPlaceholderText(tr("default"));
    m_background->setToolTip(
        tr("#rrggbb, #rrggbbaa, transparent, black, white or gray; empty: "
           "black, transparent for the types that hold it"));
    auto* fitRow = new QHBoxLayout;
    fitRow->addWidget(m_fit);
    fitRow->addSpacing(12);
    fitRow->addWidget(label(tr("Backgro&und:"), m_background));
    fitRow->addWidget(m_background);
    fitRow->addStretch(1);
    fields->addWidget(new QLabel(tr("Fit:"), this), 6, 0);
    fields->addLayout(fitRow, 6, 1, 1, 3);
    // Beside the width and height it links.
    m_keepShape = new QCheckBox(tr("&Keep shape"), this);
    m_keepShape->setEnabled(false);
    fields->addWidget(m_keepShape, 1, 3, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);

    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(typeGroup);
    layout->addWidget(webGroup);
    layout->addLayout(fields);
    m_estimate = new QLabel(this);
    m_estimate->setMinimumWidth(
        m_estimate->fontMetrics().horizontalAdvance(CEstimateRunner::Text(999'900'000, 9999.9)));
    layout->addWidget(m_estimate);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());

    // Tab follows the controls as they stand: the types, the quality, rate, width, height,
    // "Keep shape", path, "...", the GIF's colours, the resize, the fit, the background, OK,
    // Cancel.
    std::vector<QWidget*> order(m_types.begin(), m_types.end());
    order.insert(order.end(),
                 {m_quality, m_rate, m_sourceTiming, m_width, m_height, m_keepShape, m_path,
                  m_browse, m_colors, m_lossy, m_scale, m_fit, m_background, m_ok, m_cancel});
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    for (QRadioButton* type : m_types)
        connect(type, &QRadioButton::toggled, this, &CVideoOptionDialog::ShowColorsForType);
    for (QRadioButton* type : m_types) {
        connect(type, &QRadioButton::toggled, this, [this](bool on) {
            if (!on) return;
            const OutputType now = CheckedType();
            // Only a type's own last output replaces the path; a type never used keeps it.
            const auto own = m_memory.types.find(now);
            if (own != m_memory.types.end() && !own->second.output.isEmpty() &&
                m_path->text().toStdString() == PresetOutputPath(m_memory, m_shownType))
                m_path->setText(own->second.output);
            m_shownType = now;
        });
    }

    connect(m_width, &QLineEdit::textEdited, this, [this] { FollowShape(true); });
    connect(m_height, &QLineEdit::textEdited, this, [this] { FollowShape(false); });
    connect(m_keepShape, &QCheckBox::toggled, this, [this](bool on) {
        if (on) FollowShape(true);
    });
    // The estimate follows every change of what it depends on.
    m_estimator = new CEstimateRunner(this);
    connect(m_estimator, &CEstimateRunner::Ready, m_estimate, &QLabel::setText);
    const auto estimate = [this] { ScheduleEstimate(); };
    for (QRadioButton* type : m_types) connect(type, &QRadioButton::toggled, this, estimate);
    for (QLineEdit* edit : {m_width, m_height, m_rate})
        connect(edit, &QLineEdit::textChanged, this, estimate);
    connect(m_quality, &QSpinBox::valueChanged, this, estimate);
    connect(m_lossy, &QSpinBox::valueChanged, this, estimate);
    connect(m_colors, &QComboBox::currentIndexChanged, this, estimate);
    connect(m_scale, &QComboBox::currentIndexChanged, this, estimate);
    connect(m_sourceTiming, &QCheckBox::toggled, this, estimate);
    connect(m_fit, &QComboBox::currentIndexChanged, this, estimate);
    connect(m_background, &QLineEdit::textChanged, this, estimate);

    connect(m_ok, &QPushButton::clicked, this, &CVideoOptionDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CVideoOptionDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, &CVideoOptionDialog::OnBrowse);

    WriteControls();
    ScheduleEstimate();
}

QGroupBox* CVideoOptionDialog::BuildWebGroup() {
    // The web's types in a group of their own, movies and animations on the left, the
    // picture folder on the right, and the quality of the types that have one.
    auto* group = new QGroupBox(tr("For the web"), this);
    auto* grid = new QGridLayout(group);
    int left = 0;
    for (int i = kClassicOutputTypeCount; i < kOutputTypeCount; ++i) {
        const OutputType type = static_cast<OutputType>(i);
        m_types[i] = new QRadioButton(typeButtonText(type), group);
        if (IsAnimationType(type)) {
            grid->addWidget(m_types[i], left++, 0);
        } else {
            grid->addWidget(m_types[i], 0, 1);
        }
    }
    m_quality = new QSpinBox(group);
    m_quality->setRange(0, 100);
    m_qualityLabel = new QLabel(tr("&Quality"), group);
    m_qualityLabel->setBuddy(m_quality);
    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(m_qualityLabel);
    qualityRow->addWidget(m_quality);
    qualityRow->addStretch(1);
    grid->addLayout(qualityRow, 1, 1);
    grid->setColumnStretch(1, 1);

    // The buttons sit in two groups: one button group makes them exclusive across both.
    auto* buttons = new QButtonGroup(this);
    for (QRadioButton* button : m_types) {
        buttons->addButton(button);
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (!on) return;
            ShowQualityOf(CheckedType());
            if (m_scale) ShowScaleOf(CheckedType());
            if (m_fit) ShowFitOf(CheckedType());
            if (m_keepShape) FitSizeToType(CheckedType());
        });
    }
    return group;
}

OutputType CVideoOptionDialog::CheckedType() const {
    for (int i = 0; i < kOutputTypeCount; ++i) {
        if (m_types[i]->isChecked()) return static_cast<OutputType>(i);
    }
    return m_settings.type;
}

void CVideoOptionDialog::ShowQualityOf(OutputType type) {
    const bool has = OutputTypeHasQuality(type);
    m_quality->setEnabled(has);
    m_qualityLabel->setEnabled(has);
    // The quality chosen for one type means something else for another: a switch shows the
    // new type's default.
    const bool own = has && type == m_settings.type && m_settings.quality >= 0;
    int quality = own ? m_settings.quality : std::max(0, OutputTypeDefaultQuality(type));
    // Another type's quality as it was last chosen for it.
    const auto remembered = m_memory.types.find(type);
    if (has && !own && remembered != m_memory.types.end() && remembered->second.quality >= 0 &&
        remembered->second.quality <= 100)
        quality = remembered->second.quality;
    m_quality->setValue(quality);
}

void CVideoOptionDialog::ShowScaleOf(OutputType type) {
    const bool own = type == m_settings.type && m_settings.scale;
    imaging::ScaleFilter scale = own ? *m_settings.scale : OutputTypeDefaultScale(type);
    // Another type's resize as it was last chosen for it.
    const auto remembered = m_memory.types.find(type);
    if (!own && remembered != m_memory.types.end())
        scale =
            imaging::ScaleFilterFromName(remembered->second.scale.toStdString()).value_or(scale);
    m_scale->setCurrentIndex(static_cast<int>(scale));
}

void CVideoOptionDialog::ShowFitOf(OutputType type) {
    const bool own = type == m_settings.type;
    imaging::Fit fit = own ? m_settings.fit : imaging::Fit::Stretch;
    std::optional<imaging::Rgba> background = own ? m_settings.background : std::nullopt;
    // Another type's as they were last chosen for it.
    const auto remembered = m_memory.types.find(type);
    if (!own && remembered != m_memory.types.end()) {
        fit = imaging::FitFromName(remembered->second.fit.toStdString()).value_or(fit);
        background = imaging::ColorFromName(remembered->second.background.toStdString());
    }
    m_fit->setCurrentIndex(static_cast<int>(fit));
    m_background->setText(background ? QString::fromStdString(imaging::ColorText(*background))
                                     : QString());
}

void CVideoOptionDialog::SetPictureShape(unsigned width, unsigned height) {
    const bool known = width > 0 && height > 0;
    m_pictureWidth = known ? width : 0;
    m_pictureHeight = known ? height : 0;
    m_keepShape->setEnabled(known);
    // Checking it makes the height follow the width; a preset that is not of the picture's
    // shape (a remembered one) stays as it is.
    const QSignalBlocker quiet(m_keepShape);
    m_keepShape->setChecked(known);
}

void CVideoOptionDialog::FollowShape(bool fromWidth) {
    if (!m_keepShape->isChecked() || m_pictureWidth == 0 || m_pictureHeight == 0) return;
    const std::optional<unsigned> typed =
        ParseUnsignedField((fromWidth ? m_width : m_height)->text().toStdString());
    if (!typed || *typed == 0) return;
    // Not bounded by the type: a side beyond it is refused by OK in the field's own words.
    const unsigned other =
        fromWidth ? OtherSideOfShape(*typed, m_pictureWidth, m_pictureHeight, UINT_MAX)
                  : OtherSideOfShape(*typed, m_pictureHeight, m_pictureWidth, UINT_MAX);
    (fromWidth ? m_height : m_width)->setText(QString::number(other));
}

void CVideoOptionDialog::FitSizeToType(OutputType type) {
    // The size to fit: the one typed, unless the fields show another than the one this
    // brought them to (typed or set since).
    if (m_width->text() != m_fittedWidth || m_height->text() != m_fittedHeight) {
        m_typedWidth = m_width->text();
        m_typedHeight = m_height->text();
    }
    const std::optional<unsigned> w = ParseUnsignedField(m_typedWidth.toStdString());
    const std::optional<unsigned> h = ParseUnsignedField(m_typedHeight.toStdString());
    if (!w || !h || *w == 0 || *h == 0) return;
    const unsigned limit = OutputTypeMaxSide(type);
    const auto [fw, fh] =
        *w <= limit && *h <= limit ? std::pair{*w, *h} : SuggestFrameSize(*w, *h, limit);
    const QString width = QString::number(fw), height = QString::number(fh);
    if (width == m_width->text() && height == m_height->text()) return;
    m_width->setText(width);
    m_height->setText(height);
    m_fittedWidth = width;
    m_fittedHeight = height;
    // Said when the size is cut, not when the typed one comes back.
    if (fw == *w && fh == *h) return;
    ShowMessage(this, tr("%1 takes frames of at most %2 × %2 pixels: the frame size %3 × %4 is "
                         "now %5 × %6, the same shape.")
                          .arg(QCoreApplication::translate("OutputType", OutputTypeLabel(type)))
                          .arg(limit)
                          .arg(*w)
                          .arg(*h)
                          .arg(fw)
                          .arg(fh));
}

bool CVideoOptionDialog::ReadBackground() {
    const std::string text = m_background->text().trimmed().toStdString();
    m_settings.background = imaging::ColorFromName(text);
    if (text.empty() || m_settings.background) return true;
    ShowMessage(this, tr("Please enter a background colour as #rrggbb, #rrggbbaa, transparent, "
                         "black, white or gray, or leave it empty."));
    m_background->setFocus(Qt::OtherFocusReason);
    m_background->selectAll();
    return false;
}

void CVideoOptionDialog::SetSettings(const ConversionSettings& settings) {
    m_settings = settings;
    WriteControls();
    m_shownType = m_settings.type;
}

void CVideoOptionDialog::SetTypeMemory(const OptionMemory& memory) {
    m_memory = memory;
    m_shownType = CheckedType();
}

// What the folder check refuses, in the user's language; the system's reason stays as given.
static std::string FolderRefusal(const OutputFolderCheck& check) {
    using Kind = OutputFolderCheck::Kind;
    const QString folder = QString::fromStdString(check.folder);
    switch (check.kind) {
        case Kind::IsAFolder:
            return QCoreApplication::translate("CVideoOptionDialog",
                                               "%1 is a folder; name the file to write.")
                .arg(folder)
                .toStdString();
        case Kind::NotAFolder:
            return QCoreApplication::translate("CVideoOptionDialog", "%1 is not a folder.")
                .arg(folder)
                .toStdString();
        case Kind::NotWritable: {
            // "The folder F cannot be written to (reason)."
            const std::string head = "The folder " + check.folder + " cannot be written to (";
            if (check.message.rfind(head, 0) != 0 || check.message.size() < head.size() + 2) break;
            const std::string reason =
                check.message.substr(head.size(), check.message.size() - head.size() - 2);
            return QCoreApplication::translate("CVideoOptionDialog",
                                               "The folder %1 cannot be written to (%2).")
                .arg(folder, QString::fromStdString(reason))
                .toStdString();
        }
        default:
            break;
    }
    return check.message;
}

// The save dialog's names of the types that are not their labels, for the translations.
[[maybe_unused]] static const char* const kFilterNames[] = {
    QT_TRANSLATE_NOOP("OutputType", "Gif Movie"), QT_TRANSLATE_NOOP("OutputType", "Swf File"),
    QT_TRANSLATE_NOOP("OutputType", "Jpg File"),  QT_TRANSLATE_NOOP("OutputType", "Tga File"),
    QT_TRANSLATE_NOOP("OutputType", "Bmp File"),  QT_TRANSLATE_NOOP("OutputType", "Ico File"),
    QT_TRANSLATE_NOOP("OutputType", "Png File"),
};

QString CVideoOptionDialog::BrowseFilter(OutputType type) {
    // "Description|pattern||": the file dialog takes its patterns from the parentheses at
    // the end of the description, and matches them case-sensitively here, so the pattern
    // after the bar joins the description's own when they differ ("*.Avi" and "*.avi").
    const QString filter = QString::fromUtf8(OutputTypeBrowseFilter(type));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QString description = parts.value(0);
    // The name before the patterns in the user's language.
    if (const qsizetype cut = description.indexOf(QStringLiteral(" (")); cut > 0) {
        description = QCoreApplication::translate("OutputType", description.left(cut).toUtf8()) +
                      description.mid(cut);
    }
    const QString pattern = parts.value(1);
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    if (description.endsWith(QLatin1Char(')')) && open >= 0) {
        const QString shown = description.mid(open + 1, description.size() - open - 2);
        if (shown != pattern)
            description.insert(description.size() - 1, QLatin1Char(' ') + pattern);
        return description;
    }
    return description + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

void CVideoOptionDialog::ScheduleEstimate() {
    if (!m_estimator) return;  // still being built
    const ConversionSettings kept = m_settings;
    const SettingsCheck read = ReadControls();
    ConversionSettings settings = m_settings;
    m_settings = kept;
    // The estimate writes nothing: a name stands in for an output not chosen yet.
    if (settings.outputPath.empty()) settings.outputPath = "estimate";
    if (!m_list || m_list->GetEntryCount() == 0 || !read.ok || settings.type == OutputType::Avi ||
        !CheckAndCorrectSettings(settings).ok) {
        m_estimator->Clear();
        m_estimate->clear();
        return;
    }
    m_estimator->Request(PlanRender(settings, *m_list));
}

SettingsCheck CVideoOptionDialog::ReadControls() {
    for (int i = 0; i < kOutputTypeCount; ++i) {
        if (m_types[i]->isChecked()) m_settings.type = static_cast<OutputType>(i);
    }
    m_settings.quality = OutputTypeHasQuality(m_settings.type) ? m_quality->value() : -1;
    m_settings.scale = static_cast<imaging::ScaleFilter>(m_scale->currentIndex());
    m_settings.fit = static_cast<imaging::Fit>(m_fit->currentIndex());
    m_settings.background = imaging::ColorFromName(m_background->text().trimmed().toStdString());
    m_settings.outputPath = m_path->text().toStdString();
    const SettingsCheck sizes =
        ReadSizeFields(m_height->text().toStdString(), m_width->text().toStdString(), m_settings);
    if (!sizes.ok) return sizes;
    m_settings.frameRateText = m_rate->text().toStdString();
    m_settings.sourceTiming = m_sourceTiming->isChecked();
    m_settings.gifColors = m_colors->currentIndex() == 1 ? GifColors::Best : GifColors::Standard;
    m_settings.gifLossy = m_lossy->value();
    return {};
}

void CVideoOptionDialog::WriteControls() {
    const int type = static_cast<int>(m_settings.type);
    if (type >= 0 && type < kOutputTypeCount) m_types[type]->setChecked(true);
    ShowQualityOf(m_settings.type);
    m_path->setText(QString::fromStdString(m_settings.outputPath));
    m_height->setText(QString::number(m_settings.height));
    m_width->setText(QString::number(m_settings.width));
    m_rate->setText(QString::fromStdString(m_settings.frameRateText));
    m_sourceTiming->setChecked(m_settings.sourceTiming);
    m_colors->setCurrentIndex(m_settings.gifColors == GifColors::Best ? 1 : 0);
    m_lossy->setValue(m_settings.gifLossy);
    ShowColorsForType();
    ShowScaleOf(m_settings.type);
    ShowFitOf(m_settings.type);
}

void CVideoOptionDialog::ShowColorsForType() {
    const bool gif = m_types[static_cast<int>(OutputType::Gif)]->isChecked();
    m_colorsLabel->setVisible(gif);
    m_colors->setVisible(gif);
    m_lossyLabel->setVisible(gif);
    m_lossy->setVisible(gif);
}

void CVideoOptionDialog::Refuse(const SettingsCheck& check) {
    // An empty message: the user has just answered a question about the field.
    if (!check.message.empty())
        ShowMessage(this, QCoreApplication::translate("SettingsCheck", check.message.c_str()));
    QLineEdit* field = nullptr;
    switch (check.field) {
        case SettingsField::Height:
            field = m_height;
            break;
        case SettingsField::Width:
            field = m_width;
            break;
        case SettingsField::OutputPath:
            field = m_path;
            break;
        case SettingsField::FrameRate:
            field = m_rate;
            break;
        default:
            break;
    }
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

void CVideoOptionDialog::accept() {
    SettingsCheck check = ReadControls();
    if (check.ok) check = CheckAndCorrectSettings(m_settings);
    if (check.ok && !ReadBackground()) return;
    if (check.ok) check = CheckOutputPlace();
    if (check.ok) check = ConfirmReplace();
    if (!check.ok) {
        // The fields keep what was typed.
        Refuse(check);
        return;
    }
    WriteControls();
    QDialog::accept();
}

void CVideoOptionDialog::done(int result) {
    m_estimator->Clear();
    QDialog::done(result);
}

SettingsCheck CVideoOptionDialog::CheckOutputPlace() {
    const auto refuse = [](std::string message) {
        return SettingsCheck{false, SettingsField::OutputPath, std::move(message)};
    };
    // An animation needs a file name, not only a folder.
    if (IsAnimationType(m_settings.type) && (m_path->text().endsWith(QLatin1Char('/')) ||
                                             m_path->text().endsWith(QStringLiteral("/.")))) {
        return refuse(kMissingOutputMessage);
    }
    // A path without a folder, or a relative one, is taken from the current folder: the
    // field shows the whole path once the checks pass.
    const QString typed = QString::fromStdString(m_settings.outputPath);
    if (QDir::isRelativePath(typed)) {
        m_settings.outputPath =
            QDir::cleanPath(QDir::current().absoluteFilePath(typed)).toStdString();
    }
    // Before anything is written: an output that is one of the inputs would replace it.
    if (m_list) {
        SettingsCheck clash =
            CheckOutputIsNoInput(m_settings, m_list->GetEntryCount(), InputFiles::Of(*m_list));
        if (!clash.ok) {
            clash.message[0] = static_cast<char>(std::toupper(clash.message[0]));
            return clash;
        }
    }
    // The folder must be there (the user may have it made) and take new files; every type
    // follows the same rule.
    const OutputFolderCheck folder = CheckOutputFolder(m_settings);
    if (folder.kind == OutputFolderCheck::Kind::Missing) {
        const QString name = QString::fromStdString(folder.folder);
        const QMessageBox::StandardButton answer =
            CurrentPrompts().Message(this, QMessageBox::Question, QString::fromLatin1(kProgramName),
                                     tr("The folder %1 does not exist.\nCreate it?").arg(name),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes) return refuse({});
        if (const tessaline::Status made = MakeOutputFolder(folder.folder); !made.ok()) {
            return refuse(tr("The folder %1 cannot be made (%2).")
                              .arg(QString::fromStdString(folder.folder),
                                   QString::fromStdString(made.message()))
                              .toStdString());
        }
        const OutputFolderCheck made = CheckOutputFolder(m_settings);
        if (made.kind != OutputFolderCheck::Kind::Ok) return refuse(FolderRefusal(made));
        return {};
    }
    if (folder.kind != OutputFolderCheck::Kind::Ok) return refuse(FolderRefusal(folder));
    return {};
}

SettingsCheck CVideoOptionDialog::ConfirmReplace() {
    const int entries = m_list ? m_list->GetEntryCount() : 0;
    const ExistingOutput existing = FindExistingOutput(m_settings, entries);
    if (existing.count == 0) return {};
    const QString path = QString::fromStdString(m_settings.outputPath);
    // The save dialog asked about this very file.
    if (IsAnimationType(m_settings.type) && !m_browsedPath.isEmpty() &&
        QDir::cleanPath(m_browsedPath) == QDir::cleanPath(path))
        return {};
    const QString first = QString::fromStdString(existing.first);
    QString question;
    if (IsAnimationType(m_settings.type)) {
        question = tr("%1 already exists.\nReplace it?").arg(first);
    } else if (existing.count == 1) {
        question = tr("%1 already exists in the folder %2.\nReplace it?")
                       .arg(QFileInfo(first).fileName(), path);
    } else if (existing.count == 2) {
        question = tr("%1 and 1 more picture of this conversion already exist in the folder "
                      "%2.\nReplace them?")
                       .arg(QFileInfo(first).fileName(), path);
    } else {
        question = tr("%1 and %2 more pictures of this conversion already exist in the folder "
                      "%3.\nReplace them?")
                       .arg(QFileInfo(first).fileName())
                       .arg(existing.count - 1)
                       .arg(path);
    }
    const QMessageBox::StandardButton answer =
        CurrentPrompts().Message(this, QMessageBox::Question, QString::fromLatin1(kProgramName),
                                 question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) return {};
    // An empty message: the user has just answered about the field.
    return SettingsCheck{false, SettingsField::OutputPath, {}};
}

void CVideoOptionDialog::OnBrowse() {
    // A failed read has shown its message; browsing goes on with the type and path read.
    const SettingsCheck check = ReadControls();
    if (!check.ok) Refuse(check);
    // The save dialog starts where the path field points.
    const QString chosen = CurrentPrompts().SaveFile(this, tr("Save As"),
                                                     QString::fromStdString(m_settings.outputPath),
                                                     {BrowseFilter(m_settings.type)});
    if (!chosen.isEmpty()) {
        m_settings.outputPath = chosen.toStdString();
        m_browsedPath = QDir::current().absoluteFilePath(chosen);
    }
    const QString background = m_background->text();  // as typed, read or not
    WriteControls();
    m_background->setText(background);
}
