#pragma once

#include "Clock.h"
#include "MessageBoxes.h"
#include "QtPrinting.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the modal boxes were asked to show, and whether the main window was visible then.
class RecordingBoxes : public kordemon::MessageBoxes {
public:
    void showError(const QString& text) override;
    void showMessage(const QString& text) override { messages.append(text); }

    QStringList errors;
    QStringList messages;
    std::vector<bool> windowShownAtError;
};

class FixedClock : public kordemon::Clock {
public:
    QString timeText() const override { return QStringLiteral("14:05:09"); }
};

struct Task {
    std::optional<std::string> text;
    std::optional<int> level;
    std::optional<int> code;
};

// A main window started in a temporary working folder, with or without a task table there.
class FormTest : public ::testing::Test {
protected:
    FormTest();
    ~FormTest() override;

    void writeTable(const std::vector<Task>& tasks);
    void startForm();
    std::string storedText(int id) const;
    std::optional<int> storedInteger(int id, const char* column) const;
    QString tablePath() const;

    QTemporaryDir m_folder;
    QString m_previousFolder;
    RecordingBoxes m_boxes;
    FixedClock m_clock;
    std::unique_ptr<TForm1> m_form;
};
