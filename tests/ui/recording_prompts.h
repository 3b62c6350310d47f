// SPDX-License-Identifier: GPL-2.0-or-later
// A Prompts that answers every blocking dialog at once from queued answers and records what
// it was asked, installed for the life of the object.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/prompts.h"

// Readable failures for QString comparisons.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class RecordingPrompts : public Prompts {
  public:
    struct Asked {
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    };
    RecordingPrompts() { SetPrompts(this); }
    ~RecordingPrompts() override { SetPrompts(nullptr); }

    // Answers for the message boxes, in order; when none is left, the default button.
    std::deque<QMessageBox::StandardButton> messageAnswers;
    std::vector<Asked> messages;

    // Answers for the save dialog (empty: cancelled); when none is left, cancelled.
    std::deque<QString> saveAnswers;
    std::vector<QStringList> saveFilters;

    // Answers for the compressor chooser (nullopt: cancelled); when none is left,
    // "uncompressed".
    std::deque<std::optional<CompressorChoice>> chooserAnswers;
    int chooserRuns = 0;
    std::vector<CompressorChoice> chooserPresets;  // what the chooser was preset with

    // Answers for AskNumber (nullopt: cancelled); when none is left, cancelled.
    std::deque<std::optional<double>> numberAnswers;
    std::vector<QString> numberLabels;  // what was asked, with the value offered
    std::vector<double> numberOffers;

    std::vector<QString> opened;  // OpenOutput's paths; nothing is really opened
    int beeps = 0;

    QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon icon, const QString&,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override {
        messages.push_back({text, buttons, icon});
        if (messageAnswers.empty()) return defaultButton;
        const QMessageBox::StandardButton answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    QString SaveFile(QWidget*, const QString&, const QString&,
                     const QStringList& filters) override {
        saveFilters.push_back(filters);
        if (saveAnswers.empty()) return {};
        const QString answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    bool ChooseCompressor(QWidget*, CompressorChoice& choice) override {
        ++chooserRuns;
        chooserPresets.push_back(choice);
        std::optional<CompressorChoice> answer = CompressorChoice{"uncompressed", -1, -1};
        if (!chooserAnswers.empty()) {
            answer = chooserAnswers.front();
            chooserAnswers.pop_front();
        }
        if (!answer) return false;
        choice = *answer;
        return true;
    }
    bool AskNumber(QWidget*, const QString&, const QString& label, double& value, double, double,
                   int) override {
        numberLabels.push_back(label);
        numberOffers.push_back(value);
        if (numberAnswers.empty() || !numberAnswers.front()) {
            if (!numberAnswers.empty()) numberAnswers.pop_front();
            return false;
        }
        value = *numberAnswers.front();
        numberAnswers.pop_front();
        return true;
    }
    bool OpenOutput(const QString& path) override {
        opened.push_back(path);
        return true;
    }
    void Beep() override { ++beeps; }

    QStringList messageTexts() const {
        QStringList texts;
        for (const Asked& a : messages) texts << a.text;
        return texts;
    }
};
