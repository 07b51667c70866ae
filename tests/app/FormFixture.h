#pragma once

#include "app/Clock.h"
#include "app/MessageBoxes.h"
#include "app/Unit1.h"
#include "commands/PaintProgram.h"
#include "tests/app/QtPrinting.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// One of the window's controls, found by its designer name as a user's tools find it; a name the
// window does not have fails the test.
template <class Control> Control* named(const TForm1& form, const char* name) {
    auto* control = form.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr)
        throw std::logic_error(std::string("the window has no control ") + name);
    return control;
}

// What the modal boxes were asked to show, and whether the main window was visible then.
class RecordingBoxes : public kordemon::MessageBoxes {
public:
    void showError(const QString& text) override;
    void showMessage(const QString& text) override { messages.append(text); }

    QStringList errors;
    QStringList messages;
    std::vector<bool> windowShownAtError;
};

// The folder changes and program starts of the paint command; every program counts as installed.
class RecordingProcessHost : public kordemon::ProcessHost {
public:
    int changeDirectory(const std::string& folder) override;
    std::optional<std::string> findProgram(const std::string& name) override;
    void startDetached(const std::string& path) override;

    std::vector<std::string> calls;
};

class FixedClock : public kordemon::Clock {
public:
    QString timeText() const override { return QStringLiteral("14:05:09"); }
};

// An environment variable set for the life of the object, then as it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QString& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_before;
};

struct Task {
    std::optional<std::string> text;
    std::optional<int> level;
    std::optional<int> code;
};

// A main window started in a temporary working folder, with or without a task table there. Its
// picture dialog fails the test unless the test answers it. The data home it is given does not
// exist, so no desktop trash is used unless a test makes one.
class FormTest : public ::testing::Test {
protected:
    FormTest();
    ~FormTest() override;

    void writeTable(const std::vector<Task>& tasks);
    void startForm();
    std::string storedText(int id) const;
    std::string storedPicture(int id) const;
    std::optional<int> storedInteger(int id, const char* column) const;
    QString tablePath() const;

    QTemporaryDir m_folder;
    ScopedVariable m_dataHome{"XDG_DATA_HOME", m_folder.filePath(QStringLiteral("data home"))};
    QString m_previousFolder;
    RecordingBoxes m_boxes;
    FixedClock m_clock;
    RecordingProcessHost m_processHost;
    std::unique_ptr<TForm1> m_form;
};
