// SPDX-License-Identifier: GPL-2.0-or-later
// The about box: the program's icon, what it does, its features, its version and two links,
// the maker's mail address and web page.
#pragma once

#include <QDialog>
#include <QString>

class CLinkLabel;
class QPlainTextEdit;

class CAboutDialog : public QDialog {
    Q_OBJECT
  public:
    enum ControlId { IDC_MAIL_LINK = 1032, IDC_WEB_LINK = 1033, IDC_FEATURES = 1034 };

    explicit CAboutDialog(QWidget* parent = nullptr);

    // The feature text, as the box shows it.
    const QString& GetFeatureText() const { return m_strFeatures; }
    CLinkLabel* GetMailLink() const { return m_MailLink; }
    CLinkLabel* GetWebLink() const { return m_WebLink; }
    QPlainTextEdit* GetFeatureBox() const { return m_ctlFeatures; }

    // The feature text from its literals, with the platform's line breaks.
    static QString BuildFeatureText();

  private:
    void OnInitDialog();

    QString m_strFeatures;
    CLinkLabel* m_MailLink = nullptr;
    CLinkLabel* m_WebLink = nullptr;
    QPlainTextEdit* m_ctlFeatures = nullptr;
};
