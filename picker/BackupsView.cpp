/*
 * Fills a table with one row for each snapshot of a collection and lets a single row be chosen.
 * showSnapshots rebuilds the rows from the backup folder and keeps each file's path in the first
 * cell of its row. chosenSnapshot and chosenDate read that cell back through the selection, so
 * they hold no state of their own. The button only emits restoreAsked; whoever receives it asks
 * for the chosen snapshot and does the restoring.
 */
#include "picker/BackupsView.h"

#include "picker/PickerTexts.h"
#include "store/Backup.h"
#include "store/Database.h"
#include "store/Statement.h"

#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace kordemon::picker {

namespace {

// ColumnCount stays last, so that its value is the number of columns. The header labels in the
// constructor follow the same order.
enum Column { WhenColumn, TasksColumn, SizeColumn, FileColumn, ColumnCount };

constexpr double bytesPerMegabyte = 1024.0 * 1024.0;

// The parts are taken as local time as they stand, with no time zone conversion, and written in
// the default locale's short form.
QString momentText(const backup::Moment& moment) {
    const QDate date(int(moment.day.year()), int(unsigned(moment.day.month())),
                     int(unsigned(moment.day.day())));
    const QTime time(int(moment.time.hours().count()), int(moment.time.minutes().count()),
                     int(moment.time.seconds().count()));
    return QLocale().toString(QDateTime(date, time), QLocale::ShortFormat);
}

// The snapshot is read as a file no program writes: no lock, nothing made beside it.
std::optional<long long> taskCount(const std::filesystem::path& snapshot) {
    try {
        Database copy(snapshot.string(), Database::Access::Unchanging);
        // Declared after the database, so it is destroyed before it on every way out.
        const PreparedStatement count = copy.prepare("SELECT count(*) FROM Kvex");
        // A count query yields one row even for an empty table, so anything but a row means that
        // the read failed.
        if (sqlite3_step(count.get()) != SQLITE_ROW)
            return std::nullopt;
        return sqlite3_column_int64(count.get(), 0);
    } catch (const std::exception&) {
        // One unreadable snapshot must not stop the list: its row still appears, with a text in
        // place of the count.
        return std::nullopt;
    }
}

// Clears only the editable flag, so the cell can still be selected. The table owns the item once
// setItem has taken it.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

BackupsView::BackupsView(QWidget* parent)
    : QWidget(parent)
    , m_table(new QTableWidget(0, ColumnCount))
    , m_restore(new QPushButton(texts::restoreBackup)) {
    m_table->setHorizontalHeaderLabels(
        {texts::backupWhen, texts::backupTasks, texts::backupSize, texts::backupFile});
    m_table->setAccessibleName(texts::backupsTab);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_restore->setAccessibleName(QString(texts::restoreBackup).remove(QLatin1Char('&')));
    m_restore->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restore);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    connect(m_restore, &QPushButton::clicked, this, &BackupsView::restoreAsked);
    // The button follows the selection, so restoreAsked can't come from a click while no row is
    // chosen.
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_restore->setEnabled(!m_table->selectedItems().isEmpty()); });
}

void BackupsView::showSnapshots(const std::filesystem::path& collection) {
    const std::filesystem::path folder = backup::backupFolder(collection);
    std::vector<std::string> names = backup::snapshotsIn(collection, folder);
    std::sort(names.rbegin(), names.rend()); // the names carry the time: newest first
    m_table->clearContents();
    m_table->setRowCount(int(names.size()));
    for (int row = 0; row < int(names.size()); ++row) {
        const std::string& name = names[std::size_t(row)];
        const std::filesystem::path path = folder / name;
        const auto moment = backup::snapshotMoment(collection, name);
        auto* when = cell(moment ? momentText(*moment) : QString());
        // The full path travels with the row as hidden data; chosenSnapshot returns it, not the
        // visible file name.
        when->setData(Qt::UserRole, QString::fromStdString(path.string()));
        m_table->setItem(row, WhenColumn, when);
        const auto count = taskCount(path);
        m_table->setItem(row, TasksColumn,
                         cell(count ? QString::number(*count) : texts::unreadableBackup));
        std::error_code error;
        // The overload with an error code doesn't throw; a file that can't be measured gets an
        // empty size cell. A file of 1572864 bytes shows as 1.5.
        const auto bytes = std::filesystem::file_size(path, error);
        m_table->setItem(
            row, SizeColumn,
            cell(error ? QString()
                       : texts::megabytes.arg(double(bytes) / bytesPerMegabyte, 0, 'f', 1)));
        m_table->setItem(row, FileColumn, cell(QString::fromStdString(name)));
    }
    m_table->resizeColumnsToContents();
    // A new list starts with nothing chosen, whatever was selected before.
    m_restore->setEnabled(false);
}

std::filesystem::path BackupsView::chosenSnapshot() const {
    // Selection goes by whole rows and one at a time, so this holds at most one index, the one in
    // the column that carries the path.
    const auto rows = m_table->selectionModel()->selectedRows(WhenColumn);
    if (rows.isEmpty())
        return {};
    return rows.first().data(Qt::UserRole).toString().toStdString();
}

// Returns the cell's visible text, which is also empty when the snapshot's name gave no moment.
QString BackupsView::chosenDate() const {
    const auto rows = m_table->selectionModel()->selectedRows(WhenColumn);
    return rows.isEmpty() ? QString() : rows.first().data().toString();
}

} // namespace kordemon::picker
