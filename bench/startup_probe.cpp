// Start-up of the real window, for bench/startup.sh to time: builds TForm1 as main() does in the
// current folder (its Kvex.db, real message boxes), shows it, and ends with code 0 as soon as the
// window's first paint is done. Tearing the window down is not part of start-up, so it is skipped.
#include "app/Clock.h"
#include "app/Images.h"
#include "app/MessageBoxes.h"
#include "app/Unit1.h"

#include <QApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            // Queued, so that this paint is finished first.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fflush(nullptr);
                    std::_Exit(EXIT_SUCCESS);
                },
                Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(kordemon::applicationIcon());
    kordemon::QtMessageBoxes boxes;
    kordemon::SystemClock clock;
    TForm1 form(boxes, clock);
    FirstPaint firstPaint;
    form.installEventFilter(&firstPaint);
    form.show();
    QApplication::exec();
    std::fputs("startup_probe: the window ended without being painted\n", stderr);
    return EXIT_FAILURE;
}
