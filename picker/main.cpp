// «Подборка»: the second window, on the collection the start-up wrapper chose (Kvex.db in the
// folder it starts in) or the one named on the command line.

#include "desktop/DesktopStart.h"
#include "picker/Dialogs.h"
#include "picker/PickerTexts.h"
#include "picker/PickerWindow.h"

#include <QIcon>

#include <cstdlib>

int main(int argc, char* argv[]) {
    const auto application = kordemon::startOnDesktop(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(KORDEMON_PICKER_ID));
    QCoreApplication::setApplicationName(QStringLiteral("kordemon-podborka"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(KORDEMON_APP_ID)));
    const QStringList arguments = QCoreApplication::arguments();
    const std::string collection =
        arguments.size() > 1 ? arguments.at(1).toStdString() : std::string("Kvex.db");
    kordemon::picker::QtDialogs dialogs;
    try {
        kordemon::picker::PickerWindow window(collection, dialogs);
        dialogs.setParent(&window);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        dialogs.showError(QString::fromUtf8(e.what()));
        return EXIT_FAILURE;
    }
}
