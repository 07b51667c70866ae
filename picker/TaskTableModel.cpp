/*
 * Presents the tasks of a collection as table rows, filtered, searched and sorted. A new choice,
 * query or sort column is stored first, and then a reload builds the list of IDs that fixes which
 * task stands in which row. Painting looks up the ID of a row and reads its fields through a cache
 * filled a page at a time. Cached rows, snippets and ticks are kept by task ID, not by row, so
 * ticks outlive a new order or filter.
 */
#include "picker/TaskTableModel.h"

#include "picker/PickerTexts.h"
#include "picker/Thumbnails.h"

#include <algorithm>

namespace kordemon::picker {

namespace {

constexpr int pageRows = 64;
// Checked before a page is read, so the cache can reach 4096 + 64 rows.
constexpr std::size_t rowsKept = 4096;
constexpr std::size_t snippetHits = 200; // the best hits get a snippet; the rest show their start
constexpr qint64 bytesPerKilobyte = 1024;

// Private-use characters mark the hits in a snippet: no wording holds them, and they pass
// through escaping untouched.
const QChar hitStart(0xE000);
const QChar hitEnd(0xE001);

// Any run of white space becomes one space and the ends are trimmed, so a wording of several lines
// fits a table row.
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t' || c == QChar::LineSeparator)
            c = u' ';
    return text.simplified();
}

sheets::SortColumn sortColumnOf(int column) {
    // The order must match the Column enum of the model, because the column number is the index
    // here.
    static constexpr std::array columns{sheets::SortColumn::Id, sheets::SortColumn::Level,
                                        sheets::SortColumn::Code, sheets::SortColumn::Text,
                                        sheets::SortColumn::Picture};
    return columns.at(std::size_t(column));
}

// Whether the choice lets only some tasks through.
bool filters(const sheets::Choice& choice) {
    // Levels count as a filter only when the lowest is not above the highest: 3 to 5 filters, 1 to
    // 0 does not. A new field of the choice that narrows the list must be tested here too, or
    // readIds would skip it during a search.
    return choice.lowestLevel <= choice.highestLevel || !choice.codes.empty() ||
           choice.withPicture.has_value() || !choice.tag.empty() || choice.notUsedSince.has_value();
}

} // namespace

QString highlighted(const QString& marked) {
    // Escaping must come before the marks are replaced, or the bold tags would be escaped too and
    // show as text.
    QString html = oneLine(marked).toHtmlEscaped();
    html.replace(hitStart, QStringLiteral("<b>"));
    html.replace(hitEnd, QStringLiteral("</b>"));
    return html;
}

TaskTableModel::TaskTableModel(sheets::Collection& collection, QObject* parent)
    : QAbstractTableModel(parent)
    , m_collection(collection) {}

void TaskTableModel::show(const sheets::Choice& choice, const QString& query) {
    std::vector<int> hits;
    std::unordered_map<int, QString> snippets;
    // The search runs before any member is changed, so a query that makes it throw leaves the old
    // list, query and order in place.
    const std::string text = query.trimmed().toStdString();
    if (!text.empty()) {
        const search::Marks marks{QString(hitStart).toStdString(), QString(hitEnd).toStdString()};
        // Snippets cost a look at each wording: only the best hits, which come first, get one.
        for (const search::Hit& hit : m_collection.searchMarkingBest(text, marks, snippetHits)) {
            hits.push_back(int(hit.id));
            if (!hit.snippet.empty())
                snippets.emplace(int(hit.id), QString::fromStdString(hit.snippet));
        }
    }
    // Compared before m_query is overwritten. A new query drops the sorted column so that its best
    // hits come first; the same query with other filters, or an emptied query, keeps the column.
    const bool newQuery = text != m_query;
    m_choice = choice;
    m_query = text;
    m_hits = std::move(hits);
    m_snippets = std::move(snippets);
    if (newQuery && !m_query.empty())
        m_sort.reset();
    reload();
}

void TaskTableModel::reload() {
    // IDs and cached rows change only between the two reset calls, so that views drop their old
    // indexes. Ticks are left alone, including those of tasks no longer in the list.
    beginResetModel();
    m_rows.clear();
    if (m_thumbnails != nullptr)
        m_thumbnails->forgetAll();
    readIds();
    endResetModel();
}

void TaskTableModel::setThumbnails(Thumbnails* thumbnails) {
    m_thumbnails = thumbnails;
    // The view repaints only the rows on screen, whichever thumbnail came.
    connect(thumbnails, &Thumbnails::ready, this, [this] {
        if (rowCount() > 0)
            emit dataChanged(index(0, PictureColumn), index(rowCount() - 1, PictureColumn),
                             {Qt::DecorationRole});
    });
}

void TaskTableModel::readIds() {
    // A search without hits is an empty list at once, and the collection is not asked.
    if (!m_query.empty() && m_hits.empty()) {
        m_ids.clear();
        return;
    }
    // The index has just caught up with the collection: with nothing else to filter by, its hits,
    // best first, are the list, and the collection need not be read for it.
    if (!m_query.empty() && !m_sort && !filters(m_choice)) {
        m_ids = m_hits;
        return;
    }
    // The copy of the hits is sorted for the filter, while m_hits itself must keep its rank order
    // for the steps below and for later reloads.
    sheets::Choice filter = m_choice;
    if (!m_query.empty()) {
        filter.ids = m_hits;
        std::sort(filter.ids.begin(), filter.ids.end());
    }
    // A chosen column decides the order, with or without a query; with neither, the default sort
    // applies.
    if (m_sort || m_query.empty()) {
        m_ids = m_collection.sortedIds(filter, m_sort.value_or(sheets::Sort{}));
        return;
    }
    // The filtered IDs come back in the default order and are put back into the order of the hits:
    // hits 9, 4, 7 with 7 filtered out give 9, 4.
    sheets::Choice bestFirst;
    bestFirst.search = m_query;
    bestFirst.found = m_hits;
    m_ids = sheets::inChoiceOrder(m_collection.sortedIds(filter, sheets::Sort{}), bestFirst);
}

int TaskTableModel::rowOf(int id) const {
    // Walks the list from the start, so the cost grows with its length.
    const auto at = std::find(m_ids.begin(), m_ids.end(), id);
    return at == m_ids.end() ? -1 : int(at - m_ids.begin());
}

void TaskTableModel::setTicked(int id, bool ticked) {
    // Ticking twice would put the ID into m_ticked twice, so an unchanged state ends here, without
    // signals.
    if (ticked == m_tickedSet.contains(id))
        return;
    if (ticked) {
        // The set answers quickly whether a task is ticked, the vector keeps the order. Both must
        // hold the same IDs, which is why the erase below can rely on finding its entry.
        m_tickedSet.insert(id);
        m_ticked.push_back(id);
    } else {
        m_tickedSet.erase(id);
        m_ticked.erase(std::find(m_ticked.begin(), m_ticked.end(), id));
    }
    // A task that is not shown can be ticked as well; there is then no cell to repaint, but
    // tickedChanged is still sent.
    if (const int row = rowOf(id); row >= 0)
        emit dataChanged(index(row, IdColumn), index(row, IdColumn), {Qt::CheckStateRole});
    emit tickedChanged();
}

void TaskTableModel::tickOnly(const std::vector<int>& ids) {
    // The ticks are emptied before ids is read, so ids must not be the vector that ticked()
    // returns. A repeated ID keeps its first place: 5, 3, 5 gives 5, 3.
    m_ticked.clear();
    m_tickedSet.clear();
    for (const int id : ids)
        if (m_tickedSet.insert(id).second)
            m_ticked.push_back(id);
    if (!m_ids.empty())
        emit dataChanged(index(0, IdColumn), index(rowCount() - 1, IdColumn), {Qt::CheckStateRole});
    emit tickedChanged();
}

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_ids.size());
}

int TaskTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// The row's page is read at once: a view paints its rows one after another.
const sheets::TaskRow* TaskTableModel::rowAt(int row) const {
    // The row must lie within the list, as it is not checked here; data does so beforehand.
    const int id = m_ids[std::size_t(row)];
    if (const auto found = m_rows.find(id); found != m_rows.end())
        return &found->second;
    // The whole cache is dropped at once, so a pointer returned earlier holds only until the next
    // call.
    if (m_rows.size() > rowsKept)
        m_rows.clear();
    // Pages start at multiples of 64: row 130 in a list of 150 reads rows 128 to 149. Tasks the
    // collection no longer has are skipped, and the result is then null for them.
    const int first = row - row % pageRows;
    const int last = std::min(first + pageRows, int(m_ids.size()));
    for (int r = first; r < last; ++r)
        if (auto read = m_collection.row(m_ids[std::size_t(r)]))
            m_rows.emplace(read->id, std::move(*read));
    const auto found = m_rows.find(id);
    return found == m_rows.end() ? nullptr : &found->second;
}

QVariant TaskTableModel::display(const sheets::TaskRow& row, int column) const {
    switch (column) {
    case IdColumn:
        return row.id;
    case LevelColumn:
        return row.level;
    case CodeColumn:
        return QString::fromStdString(sheets::subjectAndGradeText(row.code));
    case TextColumn:
        return oneLine(QString::fromStdString(row.start));
    default:
        // Kilobytes are rounded down but are at least 1: 500 bytes show as 1, 2500 as 2. A task
        // without a picture shows nothing.
        return row.pictureBytes > 0
                   ? texts::hasPicture.arg(std::max<qint64>(1, row.pictureBytes / bytesPerKilobyte))
                   : QString();
    }
}

QVariant TaskTableModel::thumbnailOf(const sheets::TaskRow& row) const {
    if (m_thumbnails == nullptr || row.pictureBytes == 0)
        return {};
    const std::optional<QPixmap> made = m_thumbnails->of(row.id);
    // A thumbnail not made yet and one that came out null both leave the cell without an image;
    // the ready signal has the cell asked again later.
    return made && !made->isNull() ? QVariant(*made) : QVariant();
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int id = idAt(index.row());
    // Ticks are known without the task's fields, so they are answered before rowAt might read a
    // page. The roles not served are turned away early for the same reason, since a view asks for
    // many of them for each cell.
    if (role == Qt::CheckStateRole && index.column() == IdColumn)
        return m_tickedSet.contains(id) ? Qt::Checked : Qt::Unchecked;
    const bool thumbnail = role == Qt::DecorationRole && index.column() == PictureColumn;
    if (role != Qt::DisplayRole && role != HighlightedRole && role != Qt::ToolTipRole && !thumbnail)
        return {};
    const sheets::TaskRow* row = rowAt(index.row());
    if (row == nullptr) // gone by another program's hand since the list was read
        return {};
    if (thumbnail)
        return thumbnailOf(*row);
    if (role == HighlightedRole) {
        // Hits beyond the best ones have no snippet and show the start of the wording, escaped
        // because this role is rich text.
        const auto snippet = m_snippets.find(id);
        return snippet != m_snippets.end()
                   ? highlighted(snippet->second)
                   : oneLine(QString::fromStdString(row->start)).toHtmlEscaped();
    }
    if (role == Qt::ToolTipRole)
        return index.column() == TextColumn ? QString::fromStdString(row->start) : QVariant();
    return display(*row, index.column());
}

bool TaskTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != IdColumn)
        return false;
    // Any state other than checked unticks. setTicked sends dataChanged itself.
    setTicked(idAt(index.row()), value.toInt() == Qt::Checked);
    return true;
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // In the order of the Column enum, like sortColumnOf.
    static const std::array headers{texts::columnId, texts::columnLevel, texts::columnCode,
                                    texts::columnText, texts::columnPicture};
    return headers.at(std::size_t(section));
}

Qt::ItemFlags TaskTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == IdColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void TaskTableModel::sort(int column, Qt::SortOrder order) {
    // Qt uses column -1 for no sorting; it leaves the present order as it is.
    if (column < 0 || column >= ColumnCount)
        return;
    // Kept for later reloads until another column or a new query replaces it.
    m_sort = sheets::Sort{sortColumnOf(column), order == Qt::DescendingOrder};
    reload();
}

} // namespace kordemon::picker
