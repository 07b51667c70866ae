#pragma once

#include <QRect>
#include <QSize>

namespace kordemon {

inline constexpr QSize designClientSize{475, 523};

// Where each component of the main window goes, in its parent's coordinates, for a client area
// of the given size: the cool bar fills the top, the status bar and the navigator the bottom, the
// panel the rest; in the panel the text box keeps its height and the picture box takes the rest.
struct FormLayout {
    QRect coolBar;
    QRect toolBar;
    QRect panel;
    QRect groupBox1;
    QRect dbMemo;
    QRect groupBox2;
    QRect dbImage;
    QRect navigator;
    QRect statusBar;
};

FormLayout formLayout(QSize client);

// Where toolbar item `number` (ToolButton1 to ToolButton9, separators included) sits in the tool
// bar: a row of items 36 pixels high, 2 pixels below the bar's top edge.
QRect toolBarItemPlace(int number);

// The window's first and smallest client size where `room` is free for it: the design size, cut
// down on a screen too small for it (a laptop at 150 % scaling).
QSize fittedClientSize(QSize room);

// The window's place, moved up and left as far as its frame needs to stay on the free area.
QPoint fittedPlace(QPoint place, QSize frame, QRect available);

} // namespace kordemon
