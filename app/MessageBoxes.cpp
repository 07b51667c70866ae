#include "app/MessageBoxes.h"

#include "app/UiTexts.h"

#include <QApplication>
#include <QMessageBox>

namespace kordemon {

namespace {

// Application modal: while the box is up, no window of the program takes input; timers go on
// ticking inside its event loop.
void showBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, ui::applicationTitle, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

void QtMessageBoxes::showError(const QString& text) {
    showBox(QMessageBox::Critical, text);
}

void QtMessageBoxes::showMessage(const QString& text) {
    showBox(QMessageBox::NoIcon, text);
}

} // namespace kordemon
