/*
 * Lists a collection's trash in a table and previews a chosen entry. showEntries() stores the path
 * and fills the rows, keeping each entry's number in the first column. A selection change reads
 * those numbers through chosenEntries() and passes the lowest to showEntry(), which looks that
 * entry up again under the stored path, so showEntries() has to come first. Restoring and emptying
 * are only signalled, for the owner to carry out.
 */
#include "picker/TrashView.h"

#include "picker/PickerTexts.h"
#include "sheets/Choice.h"
#include "sheets/SheetLayout.h"
#include "store/Database.h"
#include "store/TextCodec.h"
#include "store/Trash.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace kordemon::picker {

namespace {

// The order matches the header labels set in the constructor; ColumnCount stays last so that it
// equals the number of columns.
enum Column { WhenColumn, KindColumn, IdColumn, CodeColumn, TextColumn, ColumnCount };

QString kindText(trash::Kind kind) {
    switch (kind) {
    case trash::Kind::Deleted:
        return texts::kindDeleted;
    case trash::Kind::Draft:
        return texts::kindDraft;
    default:
        return texts::kindPrevious;
    }
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The trash keeps UTC; the teacher reads her own time.
QString localTime(const std::string& utc) {
    QDateTime at = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODate);
    // Text without a zone parses as local time, so this relabels it as UTC without moving the
    // clock; toLocalTime() then shifts it. A stored 12:00 is shown as 15:00 at UTC+3.
    at.setTimeSpec(Qt::UTC);
    return at.isValid() ? QLocale().toString(at.toLocalTime(), QLocale::ShortFormat)
                        : QString::fromStdString(utc);
}

} // namespace

TrashView::TrashView(QWidget* parent)
    : QWidget(parent)
    , m_table(new QTableWidget(0, ColumnCount))
    , m_preview(new QTextBrowser)
    , m_restore(new QPushButton(texts::restore))
    , m_empty(new QPushButton(texts::emptyTrash)) {
    m_table->setHorizontalHeaderLabels({texts::trashWhen, texts::trashKind, texts::columnId,
                                        texts::columnCode, texts::columnText});
    m_table->setAccessibleName(texts::trashTab);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_preview->setAccessibleName(texts::previewName);
    m_restore->setAccessibleName(QString(texts::restore).remove(QLatin1Char('&')));
    m_empty->setAccessibleName(QString(texts::emptyTrash).remove(QLatin1Char('&')));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_restore);
    buttons->addWidget(m_empty);
    buttons->addStretch(1);
    auto* splitter = new QSplitter;
    splitter->setObjectName(QStringLiteral("trashSplitter"));
    splitter->addWidget(m_table);
    splitter->addWidget(m_preview);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    connect(m_restore, &QPushButton::clicked, this, &TrashView::restoreAsked);
    connect(m_empty, &QPushButton::clicked, this, &TrashView::emptyAsked);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const std::vector<std::int64_t> chosen = chosenEntries();
        m_restore->setEnabled(!chosen.empty());
        if (chosen.empty())
            m_preview->clear();
        else
            showEntry(chosen.front());
    });
}

// The preview goes before the document it shows.
TrashView::~TrashView() {
    // Members are destroyed before QWidget deletes its children, so left to itself the preview
    // would outlive m_shown. Deleting it here also takes it out of its parent's children, so it is
    // not deleted twice.
    delete m_preview;
}

void TrashView::showEntries(const std::string& collectionPath) {
    m_path = collectionPath;
    Database database(collectionPath, Database::Access::ReadOnly);
    std::vector<trash::Entry> entries = trash::entries(database);
    std::reverse(entries.begin(), entries.end()); // newest first
    m_table->clearContents();
    m_table->setRowCount(int(entries.size()));
    for (int row = 0; row < int(entries.size()); ++row) {
        const trash::Entry& entry = entries[std::size_t(row)];
        const QString text = QString::fromStdString(storedTextToUtf8(entry.kvex));
        auto* when = cell(localTime(entry.at));
        // The row carries the entry's number, so a chosen row leads back to its entry whatever its
        // position in the reversed list.
        when->setData(Qt::UserRole, qlonglong(entry.number));
        m_table->setItem(row, WhenColumn, when);
        m_table->setItem(row, KindColumn, cell(kindText(entry.kind)));
        m_table->setItem(row, IdColumn, cell(entry.id ? QString::number(*entry.id) : QString()));
        m_table->setItem(row, CodeColumn,
                         cell(entry.pr
                                  ? QString::fromStdString(sheets::subjectAndGradeText(*entry.pr))
                                  : QString()));
        // simplified() turns line breaks and runs of spaces into single spaces, so a wording stays
        // on one line.
        m_table->setItem(row, TextColumn, cell(text.simplified()));
    }
    m_table->resizeColumnsToContents();
    // New rows come with nothing chosen; the selection handler enables the button again.
    m_restore->setEnabled(false);
    m_empty->setEnabled(!entries.empty());
}

// The entry as the sheet would print it; an entry gone meanwhile shows nothing.
void TrashView::showEntry(std::int64_t number) {
    m_preview->clear();
    Database database(m_path, Database::Access::ReadOnly);
    const auto task = trash::entryTask(database, number);
    if (!task)
        return;
    const sheets::Collection::Content content{storedTextToUtf8(task->kvex.value_or("")),
                                              task->dec.value_or("")};
    auto document = sheets::taskOnScreen(int(task->id.value_or(0)), content, {});
    // The preview moves to the new document first; the assignment to m_shown then frees the old
    // one, which is no longer on show.
    m_preview->setDocument(document.get());
    m_shown = std::move(document);
}

std::vector<std::int64_t> TrashView::chosenEntries() const {
    std::vector<std::int64_t> numbers;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows(WhenColumn))
        numbers.push_back(index.data(Qt::UserRole).toLongLong());
    // selectedRows() follows the selection, not the numbers; sorting gives callers a fixed
    // ascending order.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace kordemon::picker
