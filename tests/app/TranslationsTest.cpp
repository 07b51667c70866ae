// Qt's own dialog texts follow the user's locale: on a Russian desktop the picture file dialog
// speaks Russian, while the texts the program sets itself stay exactly as they were.

#include "app/PictureDialog.h"
#include "desktop/QtTranslations.h"
#include "tests/app/QtApplication.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// gtest finds PrintTo through the namespace of the printed type. Qt can be built inside a
// namespace of its own, so the overload has to be declared in the same one; in a plain build both
// macros expand to nothing.
QT_BEGIN_NAMESPACE
// Shows the texts themselves in a failure message.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

struct DialogTexts {
    QString lookIn;
    QString fileName;
    QString fileType;
    QString open;
    QString cancel;
    QStringList fileTypeEntries;
};

DialogTexts textsOfThePictureDialog() {
    DialogTexts texts;
    kordemon::TOpenPictureDialog pictureDialog(nullptr);
    // The runner gets the dialog ready built, copies its texts and returns false, so no user has
    // to answer it.
    pictureDialog.setRunner([&texts](QFileDialog& dialog) {
        // A label that is not found gives an empty string, which the check for "Look in:" in the
        // test then reports.
        const auto label = [&dialog](const char* name) {
            const auto* widget = dialog.findChild<QLabel*>(QLatin1String(name));
            return widget ? widget->text() : QString();
        };
        texts.lookIn = label("lookInLabel");
        texts.fileName = label("fileNameLabel");
        texts.fileType = label("fileTypeLabel");
        if (const auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            if (const auto* open = buttons->button(QDialogButtonBox::Open))
                texts.open = open->text();
            if (const auto* cancel = buttons->button(QDialogButtonBox::Cancel))
                texts.cancel = cancel->text();
        }
        texts.fileTypeEntries = dialog.nameFilters();
        return false;
    });
    pictureDialog.execute();
    return texts;
}

TEST(QtTranslations, ThePictureDialogSpeaksRussianOnARussianDesktop) {
    // The English texts have to be read before the translations are installed, since a dialog
    // built afterwards takes its labels from them.
    const DialogTexts english = textsOfThePictureDialog();
    ASSERT_EQ(english.lookIn, QStringLiteral("Look in:")) << "the dialog's labels were found";

    ASSERT_TRUE(kordemon::installQtTranslations(*qApp, QLocale(QLocale::Russian, QLocale::Russia)))
        << "Qt's Russian translations are installed (qt6-translations-l10n)";
    const DialogTexts russian = textsOfThePictureDialog();
    EXPECT_EQ(russian.lookIn, QStringLiteral("Перейти к:"));
    EXPECT_EQ(russian.fileName, QStringLiteral("&Имя файла:"));
    EXPECT_EQ(russian.fileType, QStringLiteral("Типы файлов:"));
    EXPECT_EQ(russian.open, QStringLiteral("&Открыть"));
    EXPECT_EQ(russian.cancel, QStringLiteral("Отмена"));
    // The name filters come from the program, not from Qt, so both dialogs must list the same
    // ones.
    EXPECT_EQ(russian.fileTypeEntries, english.fileTypeEntries) << "the program's own texts stay";
}

} // namespace
