/*
 * Shows a list of any length through a table view that is given only the rows that fit on screen.
 * The scroll bar's value is the number of the first row shown; when it changes, the row window
 * puts other rows of the source model under the same few view rows. Keys, clicks and drags are
 * turned into rows of the whole list and change the list's own selection, which is then copied
 * into the table's selection, shifted by the first row. A row number from the view therefore needs
 * the first row added before the list can use it, and a list row needs it subtracted.
 */
#include "picker/TaskList.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

namespace kordemon::picker {

// The rows [first, first + size) of the source, as a model of their own.
class RowWindow : public QAbstractTableModel {
public:
    // The source's resets are passed on as resets of this model, because its row count depends on
    // the source's. When a shorter list arrives, m_first may lie past the end; rowsFrom then gives
    // 0 rows until show sets a new start.
    RowWindow(QAbstractItemModel& source, QObject* parent)
        : QAbstractTableModel(parent)
        , m_source(source) {
        connect(&source, &QAbstractItemModel::modelAboutToBeReset, this,
                &RowWindow::beginResetModel);
        connect(&source, &QAbstractItemModel::modelReset, this, &RowWindow::endResetModel);
        connect(&source, &QAbstractItemModel::dataChanged, this, &RowWindow::showChange);
    }

    int first() const { return m_first; }

    void show(int first, int size) {
        // A changed row count needs a reset. While the count stays the same, only the contents
        // differ: with 100 rows and a window of 20, going from first row 10 to 11 keeps 20 rows,
        // and dataChanged spares the view a rebuild.
        if (size != m_size || rowsFrom(first, size) != rowCount()) {
            beginResetModel();
            m_first = first;
            m_size = size;
            endResetModel();
            return;
        }
        if (first == m_first)
            return;
        m_first = first;
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : rowsFrom(m_first, m_size);
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_source.columnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return m_source.data(sourceIndex(index), role);
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        return m_source.setData(sourceIndex(index), value, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return m_source.flags(sourceIndex(index));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        return m_source.headerData(section, orientation, role);
    }
    // Orders the whole source, so rows outside the window take part too.
    void sort(int column, Qt::SortOrder order) override { m_source.sort(column, order); }

private:
    int rowsFrom(int first, int size) const {
        // Near the end fewer rows are left than fit: 100 rows, first 95 and size 20 give 5. A
        // first row past the end gives 0. The size must not be negative, as clamp needs ordered
        // bounds.
        return std::clamp(m_source.rowCount() - first, 0, size);
    }
    QModelIndex sourceIndex(const QModelIndex& index) const {
        return m_source.index(m_first + index.row(), index.column());
    }
    void showChange(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                    const QList<int>& roles) {
        // Cuts the changed span down to the window. With first row 100 and 20 rows shown, a change
        // of rows 90 to 105 becomes window rows 0 to 5; a change wholly above or below leaves top
        // greater than bottom and is not passed on.
        const int top = std::max(topLeft.row() - m_first, 0);
        const int bottom = std::min(bottomRight.row() - m_first, rowCount() - 1);
        if (top <= bottom)
            emit dataChanged(index(top, topLeft.column()), index(bottom, bottomRight.column()),
                             roles);
    }

    QAbstractItemModel& m_source;
    int m_first = 0;
    int m_size = 0;
};

// The table of the window's rows. Keys, mouse and wheel act on the whole list, through it.
class WindowView : public QTableView {
public:
    explicit WindowView(TaskList& list)
        : m_list(list) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::SelectAll)) {
            m_list.selectAll();
            return;
        }
        const std::optional<int> target = rowAfterKey(event->key());
        if (!target) {
            QTableView::keyPressEvent(event);
            return;
        }
        const int last = m_list.m_model.rowCount() - 1;
        if (last < 0)
            return;
        // The key may lead past either end, as Up on row 0 gives -1; the clamp keeps the current
        // row on the end row.
        m_list.moveTo(std::clamp(*target, 0, last), extentOf(event->modifiers()));
    }

    void mousePressEvent(QMouseEvent* event) override {
        const int onScreen = rowAt(event->position().toPoint().y());
        if (onScreen < 0) {
            QTableView::mousePressEvent(event);
            return;
        }
        const int row = m_list.firstRow() + onScreen;
        // Control is tested before Shift here, so a click with both toggles. The return keeps the
        // table from changing its own selection on top of the copy that toggle has just caused.
        if (event->modifiers() & Qt::ControlModifier) {
            m_list.toggle(row);
            return;
        }
        const TaskList::Extent extent = extentOf(event->modifiers());
        m_list.moveTo(row, extent);
        // The table itself sees a plain press too: it ticks a check box and knows a double click.
        if (extent == TaskList::Extent::Only)
            QTableView::mousePressEvent(event);
    }

    // Dragging with the button held selects from where it was pressed, moving the window when
    // the pointer leaves it.
    void mouseMoveEvent(QMouseEvent* event) override {
        // A reset of the list clears the anchor, so a drag going on at that moment stops
        // selecting.
        if (!(event->buttons() & Qt::LeftButton) || m_list.m_anchor < 0) {
            QTableView::mouseMoveEvent(event);
            return;
        }
        m_list.moveTo(rowUnder(event->position().toPoint().y()), TaskList::Extent::FromAnchor);
    }

    void wheelEvent(QWheelEvent* event) override {
        // The table holds no rows beyond its window, so a vertical turn goes to the list's scroll
        // bar; a sideways one stays with the table and its columns.
        if (event->angleDelta().y() != 0)
            QCoreApplication::sendEvent(m_list.m_scroll, event);
        else
            QTableView::wheelEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QTableView::resizeEvent(event);
        // The viewport's height decides how many rows the window holds.
        m_list.fitWindow();
    }

    void scrollTo(const QModelIndex& index, ScrollHint hint) override {
        if (!index.isValid())
            return;
        // The list row is worked out first, because bringOnScreen may move the window; the same
        // task then stands at another view row and needs a fresh index.
        const int row = m_list.firstRow() + index.row();
        m_list.bringOnScreen(row);
        QTableView::scrollTo(model()->index(row - m_list.firstRow(), index.column()), hint);
    }

    // Typing a letter finds nothing by it: the rows on screen are not the list.
    void keyboardSearch(const QString&) override {}

private:
    // The row under the pointer; above or below the table, the next row that way.
    int rowUnder(int y) const {
        // With rows 10 to 29 on screen, a pointer above gives 9 and one below gives 30, so each
        // mouse move outside the table shifts the window by one row, until an end of the list is
        // reached.
        const int first = m_list.firstRow();
        const int last = m_list.m_model.rowCount() - 1;
        if (y < 0)
            return std::max(first - 1, 0);
        const int onScreen = rowAt(y);
        if (y >= viewport()->height() || onScreen < 0)
            return std::min(first + m_list.rowsOnScreen(), last);
        return first + onScreen;
    }

    std::optional<int> rowAfterKey(int key) const {
        // Without a current row the keys start from the first row on screen, and Down lands on
        // that row itself instead of skipping it.
        const int current = m_list.currentRow() >= 0 ? m_list.currentRow() : m_list.firstRow();
        // A page is one row short of the window, so 20 rows on screen move by 19 and one row stays
        // in sight as a link.
        const int page = std::max(1, m_list.rowsOnScreen() - 1);
        switch (key) {
        case Qt::Key_Up:
            return current - 1;
        case Qt::Key_Down:
            return m_list.currentRow() >= 0 ? current + 1 : current;
        case Qt::Key_PageUp:
            return current - page;
        case Qt::Key_PageDown:
            return current + page;
        case Qt::Key_Home:
            return 0;
        case Qt::Key_End:
            return m_list.m_model.rowCount() - 1;
        default:
            return std::nullopt;
        }
    }

    static TaskList::Extent extentOf(Qt::KeyboardModifiers modifiers) {
        // Shift wins when both keys are held.
        if (modifiers & Qt::ShiftModifier)
            return TaskList::Extent::FromAnchor;
        if (modifiers & Qt::ControlModifier)
            return TaskList::Extent::CurrentOnly;
        return TaskList::Extent::Only;
    }

    TaskList& m_list;
};

TaskList::TaskList(QAbstractItemModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_selection(&model) {
    // The window connects to the model's reset before afterReset does below, and Qt calls slots in
    // the order they were connected. So the window has finished its own reset by the time
    // afterReset refits it.
    m_window = new RowWindow(model, this);
    m_view = new WindowView(*this);
    m_view->setModel(m_window);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Moving the window is the list's work, through bringOnScreen; the view must not scroll by
    // itself as well.
    m_view->setAutoScroll(false);
    m_view->verticalHeader()->hide();
    // rowsOnScreen divides by one height for all rows, so rows may not be resized singly.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_scroll = new QScrollBar(Qt::Vertical);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_scroll);
    setFocusProxy(m_view);

    // The table's selection is kept by window row. Without copying it anew after a scroll, the
    // marked rows would stay at the same place on screen while the tasks under them change.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int first) {
        m_window->show(first, rowsOnScreen());
        showSelectionInWindow();
    });
    connect(&m_selection, &QItemSelectionModel::selectionChanged, this,
            &TaskList::showSelectionInWindow);
    connect(&m_selection, &QItemSelectionModel::currentChanged, this,
            &TaskList::showSelectionInWindow);
    connect(&model, &QAbstractItemModel::modelReset, this, &TaskList::afterReset);
    connect(m_view, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { emit activated(firstRow() + index.row()); });
}

TaskList::~TaskList() = default;

int TaskList::currentRow() const {
    const QModelIndex current = m_selection.currentIndex();
    return current.isValid() ? current.row() : -1;
}

std::vector<int> TaskList::selectedRows() const {
    std::vector<int> rows;
    // Ranges come in the order they were made, not by row: 7 to 8 and then 2 to 3 must give 2, 3,
    // 7, 8. Sorting comes before unique, which drops only neighbouring duplicates.
    for (const QItemSelectionRange& range : m_selection.selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TaskList::selectRow(int row) {
    // A row outside the list, such as -1 for a task that is not shown, leaves the selection as it
    // is.
    if (row >= 0 && row < m_model.rowCount())
        moveTo(row, Extent::Only);
}

QTableView* TaskList::view() const {
    return m_view;
}

QHeaderView* TaskList::horizontalHeader() const {
    return m_view->horizontalHeader();
}

int TaskList::firstRow() const {
    return m_window->first();
}

int TaskList::rowsOnScreen() const {
    // Rounds down: 610 pixels with rows of 24 give 25, and the 10 pixels left stay blank. The
    // result is at least 1, even before the view has a height.
    const int rowHeight = std::max(1, m_view->verticalHeader()->defaultSectionSize());
    return std::max(1, m_view->viewport()->height() / rowHeight);
}

// Only whole rows are shown, so the table never has rows of its own to scroll.
void TaskList::fitWindow() {
    const int rows = rowsOnScreen();
    // The last start still fills the window: 100 rows with 20 on screen give a maximum of 80,
    // which shows rows 80 to 99. Setting the range may also pull the current value back into it.
    m_scroll->setRange(0, std::max(0, m_model.rowCount() - rows));
    m_scroll->setPageStep(rows);
    m_scroll->setVisible(m_scroll->maximum() > 0);
    // Needed even if the value did not change, since valueChanged is then not sent although the
    // number of rows may be new.
    m_window->show(m_scroll->value(), rows);
    showSelectionInWindow();
}

void TaskList::bringOnScreen(int row) {
    if (row < 0)
        return;
    // Moves the window as little as possible. With first row 10 and 20 rows on screen, row 30 sets
    // the start to 11 and row 5 sets it to 5; rows 10 to 29 move nothing.
    const int first = firstRow();
    if (row < first)
        m_scroll->setValue(row);
    else if (row >= first + rowsOnScreen())
        m_scroll->setValue(row - rowsOnScreen() + 1);
}

void TaskList::moveTo(int row, Extent extent) {
    const QModelIndex index = m_model.index(row, 0);
    switch (extent) {
    case Extent::Only:
        m_anchor = row;
        m_selection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
        break;
    case Extent::FromAnchor: {
        // The anchor stays put while the other end moves: from anchor 5, going to row 9 selects 5
        // to 9, and then going to row 3 selects 3 to 5. With no anchor yet, the row itself becomes
        // one.
        const int anchor = m_anchor >= 0 ? m_anchor : row;
        m_anchor = anchor;
        const QItemSelection range(m_model.index(std::min(anchor, row), 0),
                                   m_model.index(std::max(anchor, row), 0));
        m_selection.select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate keeps the range just selected; another command here would replace it.
        m_selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        break;
    }
    case Extent::CurrentOnly:
        m_selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        break;
    }
    bringOnScreen(row);
}

void TaskList::toggle(int row) {
    // The row becomes the anchor even when the click deselects it, so a following Shift click
    // extends from here.
    m_anchor = row;
    m_selection.setCurrentIndex(m_model.index(row, 0),
                                QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    bringOnScreen(row);
}

void TaskList::selectAll() {
    const int last = m_model.rowCount() - 1;
    if (last < 0)
        return;
    // One range covers the whole list, however long. The current row and the anchor stay where
    // they were.
    m_selection.select(QItemSelection(m_model.index(0, 0), m_model.index(last, 0)),
                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The table's own selection is only a picture of the list's, for the rows on screen.
void TaskList::showSelectionInWindow() {
    const int first = firstRow();
    const int shown = m_window->rowCount();
    const int lastColumn = m_window->columnCount() - 1;
    QItemSelection inWindow;
    for (const QItemSelectionRange& range : m_selection.selection()) {
        // Cuts each range to the window and counts from its top. With first row 30 and 20 rows
        // shown, the range 5 to 40 becomes window rows 0 to 10.
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), first + shown - 1);
        if (top <= bottom)
            inWindow.select(m_window->index(top - first, 0),
                            m_window->index(bottom - first, lastColumn));
    }
    QItemSelectionModel* table = m_view->selectionModel();
    table->select(inWindow, QItemSelectionModel::ClearAndSelect);
    // The table keeps its current column when the row changes, or takes column 0 if it had none. A
    // current row that is off screen has no index in the window, so the table then has no current
    // cell.
    const int current = currentRow();
    if (current >= first && current < first + shown)
        table->setCurrentIndex(
            m_window->index(current - first, std::max(0, table->currentIndex().column())),
            QItemSelectionModel::NoUpdate);
    else
        table->clearCurrentIndex();
}

// A new list starts without a selection; the window stays where it was as far as the list
// reaches.
void TaskList::afterReset() {
    // Row numbers of the old list mean nothing in the new one.
    m_anchor = -1;
    // The selection model empties itself on a reset without a signal, so the table's copy is
    // brought up to date from here.
    fitWindow();
}

} // namespace kordemon::picker
