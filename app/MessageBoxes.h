#pragma once

#include "commands/PictureCommands.h"

#include <QString>

namespace kordemon {

// The program's two modal boxes, both captioned with the application title.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // The error report: stop icon, one OK button; the text is shown as given.
    virtual void showError(const QString& text) = 0;
    // The plain message box: no icon, one OK button.
    virtual void showMessage(const QString& text) = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    void showError(const QString& text) override;
    void showMessage(const QString& text) override;
};

// The plain message box as the picture commands ask for it.
class PlainMessageBox : public PlainMessage {
public:
    explicit PlainMessageBox(MessageBoxes& boxes)
        : m_boxes(boxes) {}
    void showMessage(const std::string& text) override {
        m_boxes.showMessage(QString::fromStdString(text));
    }

private:
    MessageBoxes& m_boxes;
};

} // namespace kordemon
