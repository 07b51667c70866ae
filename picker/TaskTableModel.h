#pragma once

#include "sheets/Collection.h"

#include <QAbstractTableModel>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kordemon::picker {

class Thumbnails;

// The tasks the filters and the search let through, as rows of a table. Only their IDs are held;
// a row's fields are read from the collection when the view first paints it, a page at a time,
// and let go again once many pages have been read.
class TaskTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IdColumn, LevelColumn, CodeColumn, TextColumn, PictureColumn, ColumnCount };
    // The start of the wording with the search hits between marks, as rich text.
    static constexpr int HighlightedRole = Qt::UserRole + 1;

    explicit TaskTableModel(sheets::Collection& collection, QObject* parent = nullptr);

    // Shows the tasks of the choice; with a search query, best hit first until a column is
    // sorted. Throws sheets::Failure for a query that says nothing searchable.
    void show(const sheets::Choice& choice, const QString& query);
    // Reads the collection again, keeping the choice, the order and the ticks.
    void reload();
    // Rows with a picture show its thumbnail from these once it is made.
    void setThumbnails(Thumbnails* thumbnails);

    int idAt(int row) const { return m_ids.at(std::size_t(row)); }
    // The tasks shown, in the order shown.
    const std::vector<int>& ids() const { return m_ids; }
    // The row of the task, or -1 when it is not shown.
    int rowOf(int id) const;

    // The ticked tasks in the order they were ticked.
    const std::vector<int>& ticked() const { return m_ticked; }
    bool isTicked(int id) const { return m_tickedSet.contains(id); }
    void setTicked(int id, bool ticked);
    // Ticks exactly these tasks, in this order.
    void tickOnly(const std::vector<int>& ids);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    void tickedChanged();

private:
    void readIds();
    const sheets::TaskRow* rowAt(int row) const;
    QVariant display(const sheets::TaskRow& row, int column) const;
    QVariant thumbnailOf(const sheets::TaskRow& row) const;

    sheets::Collection& m_collection;
    sheets::Choice m_choice;
    std::string m_query;
    std::vector<int> m_hits; // best first; empty with no query
    std::unordered_map<int, QString> m_snippets;
    std::optional<sheets::Sort> m_sort; // none: best hit first, or by ID
    std::vector<int> m_ids;
    mutable std::unordered_map<int, sheets::TaskRow> m_rows;
    Thumbnails* m_thumbnails = nullptr;
    std::vector<int> m_ticked;
    std::unordered_set<int> m_tickedSet;
};

// The text with the search marks turned into bold, everything else escaped.
QString highlighted(const QString& marked);

} // namespace kordemon::picker
