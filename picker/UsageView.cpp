/*
 * Fills a read-only table with the uses of a task, one row per run of equal uses. showUses()
 * rebuilds the rows on each call, so nothing from an earlier task remains.
 */
#include "picker/UsageView.h"

#include "picker/PickerTexts.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>

namespace kordemon::picker {

namespace {

enum Column { WhenColumn, TitleColumn, ClassColumn, ColumnCount };

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The log keeps local time; the teacher reads it in her locale's form.
QString dayText(const std::string& at) {
    const QDateTime moment =
        QDateTime::fromString(QString::fromStdString(at), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Text that does not fit the format is shown as it was stored, so the row still has a date to
    // read.
    return moment.isValid() ? QLocale().toString(moment.date(), QLocale::ShortFormat)
                            : QString::fromStdString(at);
}

} // namespace

UsageView::UsageView(QWidget* parent)
    : QTableWidget(0, ColumnCount, parent) {
    setHorizontalHeaderLabels({texts::useWhen, texts::useTitle, texts::useClass});
    setAccessibleName(texts::usesName);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
}

// A task on two variants of one sheet shows that sheet once.
void UsageView::showUses(const std::vector<usage::Use>& uses) {
    setRowCount(0);
    const usage::Use* last = nullptr;
    for (const usage::Use& use : uses) {
        // Only neighbours are compared, so equal uses must arrive next to each other: A, A, B
        // gives two rows, but A, B, A gives three. The full time is compared, not the day shown,
        // so uses at different times of one day keep their own rows.
        if (last && last->at == use.at && last->title == use.title &&
            last->className == use.className)
            continue;
        last = &use;
        const int row = rowCount();
        insertRow(row);
        setItem(row, WhenColumn, cell(dayText(use.at)));
        setItem(row, TitleColumn, cell(QString::fromStdString(use.title)));
        setItem(row, ClassColumn, cell(QString::fromStdString(use.className)));
    }
}

} // namespace kordemon::picker
