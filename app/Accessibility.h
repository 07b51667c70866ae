#pragma once

#include <QLabel>

namespace kordemon {

// The status line's one text; a screen reader hears it as the window's status bar.
class StatusBarLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// Gives the main window the frame role, the status line the status bar role and the picture
// view the graphic role; Qt gives plain widgets and labels the roles of fillers and static text.
// Installs once, however often it is called.
void installAccessibleRoles();

} // namespace kordemon
