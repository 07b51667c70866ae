#include "app/WindowStart.h"

#include "app/Clock.h"
#include "app/Images.h"
#include "app/MessageBoxes.h"
#include "app/SessionEnd.h"
#include "app/Unit1.h"
#include "desktop/DesktopStart.h"

#include <QApplication>

namespace kordemon {

int runWindow(int& argc, char** argv, const std::function<void(TForm1&)>& beforeShow) {
    const auto application = startOnDesktop(argc, argv);

    // The task bar names the window by its desktop entry ("Кордемон"): Wayland by the desktop
    // file name, X11 by the window class, which Qt takes from the application name.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORDEMON_APP_ID));
    QCoreApplication::setApplicationName(QStringLiteral("kordemon"));

    // The title "Кордемон" captions the message boxes. It is not made the display name, as Qt
    // would append that to the main window's caption.
    QApplication::setWindowIcon(applicationIcon());
    QtMessageBoxes boxes;
    SystemClock clock;
    TForm1 form(boxes, clock);
    const SessionEnd sessionEnd([&form] { form.keepDraftAtEnd(); });
    if (beforeShow)
        beforeShow(form);
    form.show();
    return QApplication::exec();
}

} // namespace kordemon
