#pragma once

#include <QString>

// What a window of ours says when it cannot start on the desktop.
namespace kordemon::ui {

inline const QString noDisplay =
    QStringLiteral("Кордемон: не удалось открыть экран (нет дисплея). Запустите программу в "
                   "графическом сеансе или задайте переменную DISPLAY.");
// The window system asked for (QT_QPA_PLATFORM, %1) has no Qt plugin installed: the display is
// not to blame.
inline const QString noPlatformPlugin =
    QStringLiteral("Кордемон: не найден модуль Qt для платформы «%1» (QT_QPA_PLATFORM). Модуль "
                   "для Wayland даёт пакет qt6-wayland; без него уберите QT_QPA_PLATFORM, и "
                   "окно откроется через X11.");

} // namespace kordemon::ui
