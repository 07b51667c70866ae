// Prints where the main window's controls are, as shell assignments, for the scripts that drive
// the real window from outside (xdotool clicks in client-area pixels): they take every place from
// the window itself instead of keeping a copy of the layout.
#include "app/Clock.h"
#include "app/MessageBoxes.h"
#include "app/Unit1.h"

#include <QApplication>
#include <QStyle>
#include <QTextStream>
#include <QToolButton>

namespace {

QTextStream out(stdout);

// The window is made only to be measured: with no task table beside it, its start reports an
// error that nobody needs to see.
class NoBoxes : public kordemon::MessageBoxes {
public:
    void showError(const QString&) override {}
    void showMessage(const QString&) override {}
};

QRect inClientArea(const QWidget& form, const QWidget& widget) {
    return {widget.mapTo(&form, QPoint(0, 0)), widget.size()};
}

// BUTTON_X: each toolbar button's middle by its caption; BUTTON_Y the toolbar's middle line;
// FUNCTIONS_ARROW_X the middle of the "Функции" button's drop-down arrow.
void printToolBar(const QWidget& form) {
    out << "declare -A BUTTON_X=(";
    int middleLine = 0;
    int arrowX = 0;
    for (const QToolButton* button : form.findChildren<QToolButton*>()) {
        if (!button->objectName().startsWith(QLatin1String("ToolButton")))
            continue;
        const QRect place = inClientArea(form, *button);
        out << "[" << QString(button->text()).remove(QLatin1Char('&')) << "]=" << place.center().x()
            << " ";
        middleLine = place.center().y();
        if (button->popupMode() == QToolButton::MenuButtonPopup)
            arrowX =
                place.right() - button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator) / 2;
    }
    out << ")\nBUTTON_Y=" << middleLine << "\nFUNCTIONS_ARROW_X=" << arrowX << "\n";
}

// NAVIGATOR_X: the middle of each navigator button, left to right; NAVIGATOR_Y their middle line.
void printNavigator(const QWidget& form) {
    const auto* navigator = form.findChild<QWidget*>(QStringLiteral("DBNavigator1"));
    out << "NAVIGATOR_X=(";
    int middleLine = 0;
    for (const QToolButton* button : navigator->findChildren<QToolButton*>()) {
        const QRect place = inClientArea(form, *button);
        out << place.center().x() << " ";
        middleLine = place.center().y();
    }
    out << ")\nNAVIGATOR_Y=" << middleLine << "\n";
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    NoBoxes boxes;
    kordemon::SystemClock clock;
    TForm1 form(boxes, clock);
    form.show();

    out << "CLIENT_WIDTH=" << form.width() << " CLIENT_HEIGHT=" << form.height() << "\n";
    printToolBar(form);
    printNavigator(form);
    const QRect text = inClientArea(form, *form.findChild<QWidget*>(QStringLiteral("DBMemo1")));
    out << "TEXT_X=" << text.center().x() << " TEXT_Y=" << text.center().y() << "\n";
    return 0;
}
