// The second window on a large collection, offscreen: time to the first rows on screen, one page
// of rows while scrolling (after a jump far down and page by page), the search as the teacher
// types a word letter by letter, the preview of a 30-task sheet, and the memory held.
// usage: picker_bench COLLECTION   (bench/picker.sh makes the collections and runs it)

#include "picker/Dialogs.h"
#include "picker/FilterBar.h"
#include "picker/PickerWindow.h"
#include "picker/SheetPanel.h"
#include "picker/TaskList.h"
#include "picker/TaskTableModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace kordemon::picker;
using Clock = std::chrono::steady_clock;

namespace {

// No teacher to ask: what the window would show in a box goes to stderr.
class SilentDialogs : public Dialogs {
public:
    // The pointer qPrintable gives is valid until the end of the full expression, so it must be
    // used inside the fprintf call and not kept.
    void showError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void showMessage(const QString& text) override { showError(text); }
    // The answers from here on are refusals and empty strings, so a question raised during the run
    // never blocks it waiting for input.
    bool confirm(const QString&) override { return false; }
    QString saveFileName(const QString&, const QString&, QString*) override { return {}; }
    bool choosePrinter(QPrinter&) override { return false; }
    QString openPictureFile() override { return {}; }
    QString openTaskFile() override { return {}; }
    QString askText(const QString&) override { return {}; }
    bool run(QDialog&) override { return false; }
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Paints the view as the screen would, which reads the rows it shows.
void paint(QWidget* widget) {
    // grab() renders into a pixmap before it returns, so a clock read after this call includes the
    // whole paint. The pixmap itself is dropped.
    widget->grab();
}

// The field is given with its colon, as in "VmRSS:". std::stol skips the blanks after it and stops
// at the unit, so "VmRSS:   5120 kB" gives 5120. The result is -1 when no line starts with the
// field.
long kilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::char_traits<char>::length(field)));
    return -1;
}

// Takes a copy, because the order of the samples is lost in sorting. At least one sample is
// required. With an even count the median is the upper of the two middle values: of 20 samples,
// index 10.
void report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("  %-34s median %7.2f ms, max %7.2f ms (%zu)\n", what, times[times.size() / 2],
                times.back(), times.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picker_bench COLLECTION\n");
        return 2;
    }
    // Must come before QApplication is constructed, since that is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SilentDialogs dialogs;

    // The clock starts before the window is constructed, so the first figure includes
    // construction, layout and the first paint.
    const auto opening = Clock::now();
    PickerWindow window(argv[1], dialogs);
    window.resize(1366, 768);
    window.show();
    paint(window.tasks()->view()->viewport());
    std::printf("  %-34s %7.2f ms for %d tasks\n", "first rows on screen",
                millisecondsSince(opening), window.model()->rowCount());
    std::printf("  %-34s %ld KB\n", "memory with the first rows", kilobytes("VmRSS:"));

    QScrollBar* scroll = window.tasks()->scrollBar();
    std::vector<double> jumps;
    std::vector<double> pages;
    for (int jump = 1; jump <= 20; ++jump) {
        auto start = Clock::now();
        // The product is widened to 64 bits because a long scroll range times 20 could overflow
        // int. Dividing by 21 keeps the last jump short of the end: with a maximum of 21000 the
        // jumps land on 1000, 2000 and so on up to 20000.
        scroll->setValue(int(std::int64_t(scroll->maximum()) * jump / 21));
        paint(window.tasks()->view()->viewport());
        jumps.push_back(millisecondsSince(start));
        // Ten pages follow each jump, which gives 200 page samples beside the 20 jumps.
        for (int page = 0; page < 10; ++page) {
            start = Clock::now();
            scroll->setValue(scroll->value() + scroll->pageStep());
            paint(window.tasks()->view()->viewport());
            pages.push_back(millisecondsSince(start));
        }
    }
    report("a jump far down, then its page", jumps);
    report("the next page while scrolling", pages);

    const QString word = QStringLiteral("окружность");
    std::vector<double> typing;
    for (int letters = 1; letters <= word.size(); ++letters) {
        // The text is set before the clock starts, so the sample covers the explicit
        // showChosenTasks() and the paint after it.
        window.filters()->searchField()->setText(word.left(letters));
        const auto start = Clock::now();
        window.showChosenTasks();
        paint(window.tasks()->view()->viewport());
        typing.push_back(millisecondsSince(start));
        std::printf("    %-12s %8.2f ms, %d tasks\n", qPrintable(word.left(letters)), typing.back(),
                    window.model()->rowCount());
    }
    report("search as one types \"окружность\"", typing);
    std::printf("  %-34s %d\n", "tasks found", window.model()->rowCount());

    // Lifts the search first, so that the ids taken below come from the list without a search
    // word. The collection must hold at least 30 tasks.
    window.filters()->searchField()->clear();
    window.showChosenTasks();
    std::vector<int> thirty(window.model()->ids().begin(), window.model()->ids().begin() + 30);
    window.model()->tickOnly(thirty);
    std::vector<double> previews;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        // updatePreview() makes Qt lay out the preview pages anew, so each of the five runs
        // repeats that work instead of painting finished pages.
        window.sheet()->preview()->updatePreview();
        paint(window.sheet()->preview());
        previews.push_back(millisecondsSince(start));
    }
    report("preview of a 30-task sheet", previews);
    std::printf("  %-34s %d\n", "pages previewed", window.sheet()->preview()->pageCount());
    // VmRSS is the memory resident now and VmHWM its peak over the life of the process.
    std::printf("  %-34s %ld KB now, %ld KB at most\n", "memory", kilobytes("VmRSS:"),
                kilobytes("VmHWM:"));
    return 0;
}
