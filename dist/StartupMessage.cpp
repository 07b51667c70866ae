// The start-up wrapper's message box: when the menu starts Кордемон and the data folder or the
// sample collection cannot be made, nobody reads stderr, so the wrapper shows its text here.
// The same error box as the window's, captioned "Кордемон", with Qt's buttons in the user's
// language.
// usage: kordemon-message TEXT

#include "app/Images.h"
#include "app/MessageBoxes.h"
#include "desktop/QtTranslations.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: kordemon-message TEXT\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    kordemon::installQtTranslations(application, QLocale::system());
    // Grouped with the window under the menu entry's name and icon: Wayland matches the desktop
    // file name, X11 the window class, which Qt takes from the application name.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORDEMON_APP_ID));
    QCoreApplication::setApplicationName(QStringLiteral("kordemon"));
    QApplication::setWindowIcon(kordemon::applicationIcon());
    kordemon::QtMessageBoxes boxes;
    boxes.showError(QString::fromLocal8Bit(argv[1]));
    return EXIT_SUCCESS;
}
