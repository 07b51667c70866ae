// The floor bench/first_paint.sh measures the real window's start-up against: a bare Qt main
// window of the real window's size on the same platform, shown, painted once and ended.
#include "FirstPaintExit.h"
#include "FormLayout.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(kordemon::designClientSize);
    FirstPaintExit firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    QApplication::exec();
    std::fputs("bare_window: the window ended without being painted\n", stderr);
    return EXIT_FAILURE;
}
