/*
 * Finds Qt's qtbase catalogue for a locale and installs it.
 */
#include "desktop/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kordemon {

bool installQtTranslations(QCoreApplication& application, const QLocale& locale) {
    // Installing a translator takes no ownership, so the application is its parent.
    auto* translator = new QTranslator(&application);
    // For ru_RU, this tries qtbase_ru_RU before qtbase_ru.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace kordemon
