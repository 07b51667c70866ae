#pragma once

#include "app/Unit1.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>

#include <functional>

// Menu entries reached as the user reaches them: by the captions on the way, "Сортировать →
// Уровень → 1".

// The caption without its access-key mark.
inline QString captionOf(const QAction* action) {
    QString caption;
    const QString text = action->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        caption += text[i];
    }
    return caption;
}

inline QStringList pathOf(const char* path) {
    return QString::fromUtf8(path).split(QStringLiteral(" → "));
}

inline QString pathText(const QStringList& path) {
    return path.join(QStringLiteral(" → "));
}

// The menu as the user finds it once it has opened: a menu is made as it first opens (its
// aboutToShow), so its entries are read as an opening leaves them.
inline QMenu* opened(QMenu* menu) {
    emit menu->aboutToShow();
    return menu;
}

// The entry at the end of a path of captions from `menu`, or null.
inline TMenuItem* entryAt(QMenu* menu, const QStringList& path) {
    for (qsizetype depth = 0; menu != nullptr; ++depth) {
        QAction* found = nullptr;
        for (QAction* action : opened(menu)->actions())
            if (captionOf(action) == path[depth])
                found = action;
        if (found == nullptr || depth + 1 == path.size())
            return static_cast<TMenuItem*>(found);
        menu = found->menu();
    }
    return nullptr;
}

// Every entry of `menu` and its submenus with the path of captions that leads to it.
inline void forEachEntryPath(QMenu* menu,
                             const std::function<void(TMenuItem*, const QStringList&)>& visit,
                             const QStringList& above = {}) {
    for (QAction* action : opened(menu)->actions()) {
        const QStringList path = above + QStringList{captionOf(action)};
        visit(static_cast<TMenuItem*>(action), path);
        if (action->menu() != nullptr)
            forEachEntryPath(action->menu(), visit, path);
    }
}
