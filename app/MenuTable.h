#pragma once

#include "app/Images.h"
#include "app/Unit1.h"

#include <QString>

#include <vector>

namespace kordemon {

// One menu entry as the designer stores it: name (none for the lesson menus), caption, image
// index, bound handler (none for entries without a command) and submenu.
struct MenuEntry {
    QString name;
    QString caption;
    int image = noImage;
    TNotifyEvent onClick = nullptr;
    std::vector<MenuEntry> items;
};

std::vector<MenuEntry> popupMenu1Entries();
std::vector<MenuEntry> popupMenu2Entries();

} // namespace kordemon
