#pragma once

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

} // namespace kordemon
