/*
 * Answers each Dialogs request with one of Qt's modal dialogs over m_parent. Each call returns
 * only after the dialog closes, and a cancelled one comes back as false or an empty text. Callers
 * therefore need no separate error path for a teacher who backs out.
 */
#include "picker/Dialogs.h"

#include "picker/PickerTexts.h"

#include <QFileDialog>
#include <QImageReader>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace kordemon::picker {

void QtDialogs::showError(const QString& text) {
    QMessageBox::warning(m_parent, texts::windowTitle, text);
}

void QtDialogs::showMessage(const QString& text) {
    QMessageBox::information(m_parent, texts::windowTitle, text);
}

bool QtDialogs::confirm(const QString& question) {
    // No is the default button, so pressing Enter without reading doesn't agree.
    return QMessageBox::question(m_parent, texts::windowTitle, question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtDialogs::saveFileName(const QString& suggested, const QString& filter,
                                QString* chosenFilter) {
    return QFileDialog::getSaveFileName(m_parent, texts::windowTitle, suggested, filter,
                                        chosenFilter);
}

bool QtDialogs::choosePrinter(QPrinter& printer) {
    // The dialog works on the caller's own printer, which carries the chosen settings afterwards.
    QPrintDialog dialog(&printer, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

// Every format Qt reads; the picture is stored as a bitmap whatever it came as.
QString QtDialogs::openPictureFile() {
    // Builds a list such as "*.bmp *.png" from the formats of the installed image plugins.
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QFileDialog::getOpenFileName(m_parent, texts::windowTitle, QString(),
                                        texts::pictureFilter.arg(patterns.join(QLatin1Char(' '))));
}

QString QtDialogs::openTaskFile() {
    return QFileDialog::getOpenFileName(m_parent, texts::windowTitle, QString(),
                                        texts::taskFileFilter);
}

QString QtDialogs::askText(const QString& question) {
    // Cancelling and accepting an empty line look the same to the caller.
    return QInputDialog::getText(m_parent, texts::windowTitle, question);
}

// The dialog stays the caller's, so its fields can still be read after it closes.
bool QtDialogs::run(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kordemon::picker
