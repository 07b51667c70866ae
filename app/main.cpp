#include "Clock.h"
#include "Display.h"
#include "Images.h"
#include "MessageBoxes.h"
#include "QtTranslations.h"
#include "SessionEnd.h"
#include "UiTexts.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void sayNoDisplay() {
    std::fputs(qPrintable(kordemon::ui::noDisplay + QLatin1Char('\n')), stderr);
}

bool displayNamed() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return kordemon::displayNamed(environment("QT_QPA_PLATFORM"), environment("DISPLAY"),
                                  environment("WAYLAND_DISPLAY"));
#else
    return true;
#endif
}

// A named display that cannot be opened, or a platform whose plugin is not installed (Wayland
// without qt6-wayland), still ends in a fatal Qt message while the application object is being
// built: say which plainly and end without Qt's abort. Qt names the missing plugin in a warning
// before the fatal message, which only says that no plugin could be started.
QtMessageHandler qtMessages = nullptr;
QString missingPlatformPlugin;

void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (qtMessages != nullptr)
        qtMessages(type, context, message);
    static const QString notFound = QStringLiteral("Could not find the Qt platform plugin \"");
    if (type == QtWarningMsg && message.startsWith(notFound))
        missingPlatformPlugin = message.mid(notFound.size()).section(QLatin1Char('"'), 0, 0);
    if (type == QtFatalMsg) {
        if (missingPlatformPlugin.isEmpty())
            sayNoDisplay();
        else
            std::fputs(qPrintable(kordemon::ui::noPlatformPlugin.arg(missingPlatformPlugin) +
                                  QLatin1Char('\n')),
                       stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (!displayNamed()) {
        sayNoDisplay();
        return EXIT_FAILURE;
    }
    qtMessages = qInstallMessageHandler(startupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(qtMessages);
    kordemon::installQtTranslations(application, QLocale::system());

    // The task bar names the window by its desktop entry ("Кордемон"): Wayland by the desktop
    // file name, X11 by the window class, which Qt takes from the application name.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORDEMON_APP_ID));
    QCoreApplication::setApplicationName(QStringLiteral("kordemon"));

    // The title "Кордемон" captions the message boxes. It is not made the display name, as Qt
    // would append that to the main window's caption.
    QApplication::setWindowIcon(kordemon::applicationIcon());
    kordemon::QtMessageBoxes boxes;
    kordemon::SystemClock clock;
    TForm1 form(boxes, clock);
    const kordemon::SessionEnd sessionEnd([&form] { form.keepDraftAtEnd(); });
    form.show();
    return QApplication::exec();
}
