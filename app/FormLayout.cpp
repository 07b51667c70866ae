/*
 * Computes the main window's layout as plain rectangles from the client size, without touching a
 * widget. Cool bar, navigator and status bar have fixed heights, and the panel between them takes
 * what is left. Inside the panel the text box keeps its height and the picture box gets the rest.
 * Other functions place the toolbar items and fit the window to the screen.
 */
#include "app/FormLayout.h"

#include <algorithm>
#include <array>

namespace kordemon {

namespace {

constexpr int coolBarHeight = 45;
constexpr int toolBarLeft = 9;
constexpr int toolBarRightGap = 8;
constexpr int toolBarHeight = 41;
constexpr int navigatorHeight = 25;
constexpr int statusBarHeight = 19;
constexpr int panelBevel = 1;
constexpr int textBoxHeight = 89;

constexpr int toolButtonTop = 2;
constexpr int toolButtonHeight = 36;

// Each toolbar item's left edge and width, ToolButton1 first: "Функции" with its drop-down arrow,
// a separator, the five editing buttons, a separator, "Выход".
struct ToolBarColumn {
    int left;
    int width;
};
// Each left edge is the sum of the widths before it, such as 73 + 13 = 86, so a changed width
// moves all the edges after it.
constexpr std::array<ToolBarColumn, 9> toolBarColumns{{
    {0, 73},
    {73, 13},
    {86, 60},
    {146, 60},
    {206, 60},
    {266, 60},
    {326, 60},
    {386, 12},
    {398, 60},
}};

// A group box's view starts below the caption line and 2 pixels in from the other sides.
QRect groupBoxClient(QSize box) {
    constexpr int side = 2;
    constexpr int captionLine = 15;
    return {side, captionLine, box.width() - 2 * side, box.height() - captionLine - side};
}

} // namespace

FormLayout formLayout(QSize client) {
    const int width = client.width();
    // For a client height of 400 this is 400 - 45 - 25 - 19 = 311: the navigator starts at 356 and
    // the status bar at 381.
    const int panelHeight = client.height() - coolBarHeight - navigatorHeight - statusBarHeight;
    const int boxWidth = width - 2 * panelBevel;
    const int pictureBoxTop = panelBevel + textBoxHeight;

    FormLayout layout;
    layout.coolBar = {0, 0, width, coolBarHeight};
    layout.toolBar = {toolBarLeft, 0, width - toolBarLeft - toolBarRightGap, toolBarHeight};
    layout.panel = {0, coolBarHeight, width, panelHeight};
    layout.groupBox1 = {panelBevel, panelBevel, boxWidth, textBoxHeight};
    // Relative to the group box, as just its size is passed on.
    layout.dbMemo = groupBoxClient(layout.groupBox1.size());
    layout.groupBox2 = {panelBevel, pictureBoxTop, boxWidth,
                        panelHeight - pictureBoxTop - panelBevel};
    layout.dbImage = groupBoxClient(layout.groupBox2.size());
    layout.navigator = {0, coolBarHeight + panelHeight, width, navigatorHeight};
    layout.statusBar = {0, client.height() - statusBarHeight, width, statusBarHeight};
    return layout;
}

QRect toolBarItemPlace(int number) {
    // Numbers run from 1 to 9; at() throws for others, 0 included, as -1 turns into a huge index.
    const ToolBarColumn& column = toolBarColumns.at(static_cast<std::size_t>(number - 1));
    return {column.left, toolButtonTop, column.width, toolButtonHeight};
}

QSize fittedClientSize(QSize room) {
    return designClientSize.boundedTo(room);
}

QPoint fittedPlace(QPoint place, QSize frame, QRect available) {
    // Pulls the frame back from the right edge first, then to the left edge, so a frame wider than
    // the screen keeps its left side visible. With 800 pixels from 0, a 300 wide frame at 600
    // moves to 500; a 900 wide one gets -100, then 0.
    const int x = std::min(place.x(), available.x() + available.width() - frame.width());
    const int y = std::min(place.y(), available.y() + available.height() - frame.height());
    return {std::max(x, available.x()), std::max(y, available.y())};
}

} // namespace kordemon
