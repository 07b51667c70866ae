// Start-up of the real window, for bench/startup.sh and bench/first_paint.sh to time: starts as
// the program's main() does in the current folder (its Kvex.db, Qt's translations, real message
// boxes) and ends with code 0 as soon as the window's first paint is done.
#include "app/Unit1.h"
#include "app/WindowStart.h"
#include "bench/FirstPaintExit.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    FirstPaintExit firstPaint;
    kordemon::runWindow(argc, argv,
                        [&firstPaint](TForm1& form) { form.installEventFilter(&firstPaint); });
    std::fputs("startup_probe: the window ended without being painted\n", stderr);
    return EXIT_FAILURE;
}
