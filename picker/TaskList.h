#pragma once

#include <QItemSelectionModel>
#include <QWidget>

#include <vector>

class QHeaderView;
class QScrollBar;
class QTableView;

namespace kordemon::picker {

class RowWindow;
class WindowView;

// The table of tasks, for a list of any length. A table view keeps a record for each of its
// rows, so the view here shows only a window of the list's rows, the ones that fit on screen,
// and a scroll bar of its own moves the window. Selection and the current row belong to the
// whole list (rows of the model), whichever part is on screen.
class TaskList : public QWidget {
    Q_OBJECT
public:
    explicit TaskList(QAbstractItemModel& model, QWidget* parent = nullptr);
    ~TaskList() override;

    // The selection and the current row, in rows of the whole list.
    QItemSelectionModel* selectionModel() { return &m_selection; }
    // The current row, or -1.
    int currentRow() const;
    // The selected rows, ascending.
    std::vector<int> selectedRows() const;
    // Selects only this row, makes it current and brings it on screen.
    void selectRow(int row);
    void selectAll();

    // The view of the rows on screen: where the keys of the list act, and its looks are set.
    QTableView* view() const;
    QHeaderView* horizontalHeader() const;
    QScrollBar* scrollBar() const { return m_scroll; }
    // The first row on screen.
    int firstRow() const;

signals:
    // Enter or a double click on a row.
    void activated(int row);

private:
    friend class WindowView;

    enum class Extent { Only, FromAnchor, CurrentOnly };

    // Rows that fit on screen, counting one cut off at the bottom, and those that fit whole.
    int rowsOnScreen() const;
    int wholeRowsOnScreen() const;
    void fitWindow();
    void scrollTo(int first);
    void bringOnScreen(int row);
    void moveTo(int row, Extent extent);
    void toggle(int row);
    void showSelectionInWindow();
    void afterReset();

    QAbstractItemModel& m_model;
    QItemSelectionModel m_selection;
    RowWindow* m_window = nullptr;
    WindowView* m_view = nullptr;
    QScrollBar* m_scroll = nullptr;
    int m_anchor = -1; // where a selection with Shift starts
};

} // namespace kordemon::picker
