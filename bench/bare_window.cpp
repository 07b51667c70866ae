// The floors bench/first_paint.sh measures the real window's start-up against: a bare Qt main
// window of the real window's size on the same platform, shown, painted once and ended; with
// `--caption`, one that shows the window's status line as its only text, which is what any
// window that shows a text pays for the fonts (fontconfig's set-up, one font, its glyphs).
#include "app/FormLayout.h"
#include "app/UiTexts.h"
#include "bench/FirstPaintExit.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(kordemon::designClientSize);
    if (argc > 1 && std::strcmp(argv[1], "--caption") == 0)
        window.setCentralWidget(new QLabel(kordemon::ui::statusStart));
    FirstPaintExit firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    QApplication::exec();
    std::fputs("bare_window: the window ended without being painted\n", stderr);
    return EXIT_FAILURE;
}
