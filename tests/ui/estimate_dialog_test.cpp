// SPDX-License-Identifier: GPL-2.0-or-later
// The options dialog's estimate of the output's size: it follows the settings as they stand,
// answers once for a burst of changes (the latest), shows nothing for settings OK would refuse,
// and writes nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <string>

#include "convert/media_tools.h"
#include "convert/size_estimate.h"
#include "list/picture_list.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "ui/estimate_runner.h"
#include "ui/video_option_dialog.h"

namespace {

// What the engine estimates for the settings, in the dialog's words.
QString engineEstimate(ConversionSettings settings, const CPictureList& list) {
    if (settings.outputPath.empty()) settings.outputPath = "estimate";
    EXPECT_TRUE(CheckAndCorrectSettings(settings).ok);
    const SizeEstimate estimate = EstimateOutputSize(PlanRender(settings, list));
    EXPECT_TRUE(estimate.ok()) << estimate.status.message();
    return QString::fromStdString(EstimateText(estimate.bytes, estimate.seconds));
}

class EstimateDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(media_tools::makeFrames(m_dir.path(), "jpg", 30, 64, 48));
        for (int k = 0; k < 30; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "temp%03d.jpg", k);
            ASSERT_EQ(m_list.AddFile((m_dir.path() / name).c_str()), 1);
        }
        m_settings.type = OutputType::Gif;
        m_settings.width = 64;
        m_settings.height = 48;
        m_settings.outputPath = (m_dir.path() / "out.gif").string();
    }

    testsupport::TempDir m_dir;
    CPictureList m_list;
    ConversionSettings m_settings;
};

TEST_F(EstimateDialogTest, TheEstimateFollowsTheSettingsAndWritesNothing) {
    CVideoOptionDialog dialog;
    dialog.SetSettings(m_settings);
    dialog.SetPictureList(&m_list);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.EstimateLabel()->text(), engineEstimate(m_settings, m_list),
                              testsupport::kPatienceMs);
    EXPECT_TRUE(dialog.EstimateLabel()->text().startsWith(QStringLiteral("About ")));
    EXPECT_TRUE(dialog.EstimateLabel()->text().endsWith(QStringLiteral(", 2.0 s")));

    // Another type, then another size: each shows its own estimate.
    dialog.TypeButton(OutputType::WebP)->click();
    ConversionSettings webp = m_settings;
    webp.type = OutputType::WebP;
    webp.quality = OutputTypeDefaultQuality(OutputType::WebP);
    webp.outputPath = (m_dir.path() / "out.webp").string();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.EstimateLabel()->text(), engineEstimate(webp, m_list),
                              testsupport::kPatienceMs);
    dialog.QualityBox()->setValue(20);
    webp.quality = 20;
    QTRY_COMPARE_WITH_TIMEOUT(dialog.EstimateLabel()->text(), engineEstimate(webp, m_list),
                              testsupport::kPatienceMs);
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "out.gif"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "out.webp"));

    // Once the dialog has ended, nothing more is worked out behind it.
    const int answered = dialog.Estimator()->Answered();
    dialog.QualityBox()->setValue(30);
    dialog.CancelButton()->click();
    QTest::qWait(2 * CEstimateRunner::kDelayMs);
    EXPECT_EQ(dialog.Estimator()->Answered(), answered);
}

TEST_F(EstimateDialogTest, ABurstOfTypingIsAnsweredOnceForItsLastValue) {
    CVideoOptionDialog dialog;
    dialog.SetSettings(m_settings);
    dialog.SetPictureList(&m_list);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.EstimateLabel()->text().isEmpty(), testsupport::kPatienceMs);
    const int answered = dialog.Estimator()->Answered();
    // Typed one key after another, with no pause between them for the estimate to begin.
    dialog.WidthEdit()->clear();
    for (const char* typed : {"3", "32"}) dialog.WidthEdit()->setText(QString::fromLatin1(typed));
    ConversionSettings narrow = m_settings;
    narrow.width = 32;
    QTRY_COMPARE_WITH_TIMEOUT(dialog.EstimateLabel()->text(), engineEstimate(narrow, m_list),
                              testsupport::kPatienceMs);
    EXPECT_EQ(dialog.Estimator()->Answered(), answered + 1);
}

TEST_F(EstimateDialogTest, NothingIsShownForSettingsOkWouldRefuse) {
    CVideoOptionDialog dialog;
    dialog.SetSettings(m_settings);
    dialog.SetPictureList(&m_list);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.EstimateLabel()->text().isEmpty(), testsupport::kPatienceMs);
    const int answered = dialog.Estimator()->Answered();
    dialog.WidthEdit()->setText(QStringLiteral("0"));
    EXPECT_TRUE(dialog.EstimateLabel()->text().isEmpty());
    dialog.WidthEdit()->setText(QStringLiteral("64"));
    dialog.RateEdit()->setText(QStringLiteral("fast"));
    EXPECT_TRUE(dialog.EstimateLabel()->text().isEmpty());
    // No answer comes for what was asked before.
    QTest::qWait(2 * CEstimateRunner::kDelayMs);
    EXPECT_TRUE(dialog.EstimateLabel()->text().isEmpty());
    EXPECT_EQ(dialog.Estimator()->Answered(), answered);
}

}  // namespace
