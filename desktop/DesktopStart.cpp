#include "desktop/DesktopStart.h"

#include "desktop/DesktopTexts.h"
#include "desktop/Display.h"
#include "desktop/QtTranslations.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kordemon {

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void sayNoDisplay() {
    std::fputs(qPrintable(ui::noDisplay + QLatin1Char('\n')), stderr);
}

bool displayReachable() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return displayNamed(environment("QT_QPA_PLATFORM"), environment("DISPLAY"),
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
            std::fputs(
                qPrintable(ui::noPlatformPlugin.arg(missingPlatformPlugin) + QLatin1Char('\n')),
                stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace

std::unique_ptr<QApplication> startOnDesktop(int& argc, char** argv) {
    if (!displayReachable()) {
        sayNoDisplay();
        std::exit(EXIT_FAILURE);
    }
    qtMessages = qInstallMessageHandler(startupMessages);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qtMessages);
    installQtTranslations(*application, QLocale::system());
    return application;
}

} // namespace kordemon
