#pragma once

#include <QLocale>

class QCoreApplication;

namespace kordemon {

// Installs Qt's own translations (the file dialog, the message box buttons, the text fields'
// menus) for the locale, from where Qt keeps them; the program's own texts are Russian already.
// Returns false when Qt has none for that locale, which leaves Qt's English in place.
bool installQtTranslations(QCoreApplication& application, const QLocale& locale);

} // namespace kordemon
