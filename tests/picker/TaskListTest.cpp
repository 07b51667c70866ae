/*
 * Sends synthetic key, mouse and wheel events to a TaskList over 100,000 rows and checks that its
 * table view holds just the rows that fit on screen. Two numberings run through the tests: the
 * list counts rows of the whole model, while the view's own model starts at 0 for the row that
 * firstRow() names. Scrolling moves this window over the list, so selection and current row are
 * checked on the list and, where it matters, on the view too.
 */
#include "picker/TaskList.h"

#include "tests/app/QtApplication.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace kordemon::picker {
namespace {

constexpr int longList = 100000;

// A list of rows "0", "1", … with a check box in the first column.
class Rows : public QAbstractTableModel {
public:
    // The vector fills itself with false, so the rows start unticked.
    explicit Rows(int count)
        : m_ticked(std::size_t(count)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A table's cells have no children, so a valid parent has to report no rows.
        return parent.isValid() ? 0 : int(m_ticked.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row goes out as a number, which lets shownAt() read it back with toInt().
        if (role == Qt::DisplayRole)
            return index.row();
        if (role == Qt::CheckStateRole && index.column() == 0)
            return m_ticked[std::size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole)
            return false;
        m_ticked[std::size_t(index.row())] = value.toInt() == Qt::Checked;
        // Without this signal an attached view would not learn that the box changed.
        emit dataChanged(index, index, {role});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // The view's delegate toggles a box on a click only if the item is user checkable.
        return QAbstractTableModel::flags(index) |
               (index.column() == 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags);
    }
    bool ticked(int row) const { return m_ticked[std::size_t(row)]; }
    void resize(int count) {
        // The reset pair tells attached models and views that their indexes and row count no
        // longer hold; ticks are dropped as well.
        beginResetModel();
        m_ticked.assign(std::size_t(count), false);
        endResetModel();
    }

private:
    // One entry per row; its size is the model's row count.
    std::vector<bool> m_ticked;
};

class TaskListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(400, 300);
        list.show();
        // Lets the pending show and layout events run, so the number of rows on screen is settled
        // before a test reads it.
        QCoreApplication::processEvents();
    }

    QTableView* view() const { return list.view(); }
    // The text of the row on screen at this place from the top.
    int shownAt(int onScreen) const { return view()->model()->index(onScreen, 1).data().toInt(); }
    // Takes a row of the whole list, which must be on screen: with firstRow() at 1000, row 1002 is
    // row 2 of the view. Column 1 keeps the click off the check box.
    QPoint centreOf(int row) const {
        return view()->visualRect(view()->model()->index(row - list.firstRow(), 1)).center();
    }
    // Both ends are included: rows(6, 6) holds just 6.
    std::vector<int> rows(int first, int last) const {
        std::vector<int> range;
        for (int row = first; row <= last; ++row)
            range.push_back(row);
        return range;
    }

    // Declared before the list that refers to it, so it is destroyed after it.
    Rows model{longList};
    TaskList list{model};
};

TEST_F(TaskListTest, KeepsRowsOnlyForWhatIsOnScreen) {
    const int onScreen = view()->model()->rowCount();
    EXPECT_GT(onScreen, 3);
    // Allows at most one partly visible row: with rows 30 high and a viewport of 270, the count
    // must stay below 10.
    EXPECT_LT(onScreen * view()->verticalHeader()->defaultSectionSize(),
              view()->viewport()->height() + view()->verticalHeader()->defaultSectionSize());
    EXPECT_EQ(view()->verticalHeader()->count(), onScreen);
    // The last position puts the final row at the bottom: with 9 rows on screen it is 99991,
    // showing 99991 to 99999.
    EXPECT_EQ(list.scrollBar()->maximum(), longList - onScreen);

    list.scrollBar()->setValue(list.scrollBar()->maximum());
    EXPECT_EQ(shownAt(0), longList - onScreen);
    EXPECT_EQ(shownAt(onScreen - 1), longList - 1);
    // The view itself never scrolls here; its model's contents move instead.
    EXPECT_EQ(view()->verticalScrollBar()->value(), 0);
}

struct KeyCase {
    const char* name;
    int from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int current;
    int firstSelected;
    int lastSelected;
};

TEST_F(TaskListTest, KeysMoveThroughTheWholeList) {
    // A page keeps one row in common with the previous screen: with 9 rows on screen, page down
    // from 5 leads to 13.
    const int page = view()->model()->rowCount() - 1;
    const std::vector<KeyCase> cases{
        {"down", 5, Qt::Key_Down, Qt::NoModifier, 6, 6, 6},
        {"up at the top stays", 0, Qt::Key_Up, Qt::NoModifier, 0, 0, 0},
        {"end", 5, Qt::Key_End, Qt::NoModifier, longList - 1, longList - 1, longList - 1},
        {"shift+end selects to the end", 5, Qt::Key_End, Qt::ShiftModifier, longList - 1, 5,
         longList - 1},
        {"page down", 5, Qt::Key_PageDown, Qt::NoModifier, 5 + page, 5 + page, 5 + page},
        {"shift+home from far down", 70000, Qt::Key_Home, Qt::ShiftModifier, 0, 0, 70000},
        {"ctrl moves only the current row", 5, Qt::Key_Down, Qt::ControlModifier, 6, 5, 5},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one list, so each starts by replacing the last selection; this row is
        // also the anchor for the Shift cases.
        list.selectRow(c.from);
        QTest::keyClick(view(), c.key, c.modifiers);
        EXPECT_EQ(list.currentRow(), c.current);
        EXPECT_EQ(list.selectedRows(), rows(c.firstSelected, c.lastSelected));
        EXPECT_GE(c.current, list.firstRow());
        EXPECT_LT(c.current, list.firstRow() + view()->model()->rowCount());
    }
}

TEST_F(TaskListTest, TheSelectionOfRowsOffScreenStaysWhenTheWindowMoves) {
    list.selectRow(3);
    // Ctrl adds row 5 to the selection and makes it the anchor for the Shift click below.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(5));
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{3, 5}));

    list.scrollBar()->setValue(50000);
    // The view's selection model covers just the window, so rows 3 and 5 are missing there while
    // the list still keeps them.
    EXPECT_TRUE(view()->selectionModel()->selectedRows().isEmpty());
    // Shift with a click far from the anchor selects every row between, on screen or not.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(50002));
    // The range runs from the anchor 5, and row 3, outside it, is dropped.
    EXPECT_EQ(list.selectedRows(), rows(5, 50002));
    EXPECT_EQ(list.currentRow(), 50002);

    list.scrollBar()->setValue(0);
    EXPECT_FALSE(view()->selectionModel()->isRowSelected(3, {}));
    EXPECT_TRUE(view()->selectionModel()->isRowSelected(5, {}));
    // The current row is 50002, far below this window, so the view has none.
    EXPECT_FALSE(view()->selectionModel()->currentIndex().isValid());
}

TEST_F(TaskListTest, APlainClickSelectsOneRowTicksItsBoxAndADoubleClickActivatesIt) {
    // Gives the plain click a selection to clear that reaches far beyond the screen.
    list.selectAll();
    list.scrollBar()->setValue(1000);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(1002));
    EXPECT_EQ(list.selectedRows(), std::vector<int>{1002});

    const QModelIndex box = view()->model()->index(1003 - list.firstRow(), 0);
    const QRect cell = view()->visualRect(box);
    // Aims at the box near the cell's left edge: in a cell 30 high, 17 pixels in.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(cell.left() + cell.height() / 2 + 2, cell.center().y()));
    EXPECT_TRUE(model.ticked(1003));
    // Row 1003 is row 3 of the view, so this catches a tick written without adding firstRow().
    EXPECT_FALSE(model.ticked(3));

    std::vector<int> activated;
    QObject::connect(&list, &TaskList::activated,
                     [&activated](int row) { activated.push_back(row); });
    // A real double click is a click, then the double click event.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(1004));
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(1004));
    // One entry shows that the single click before did not activate the row.
    EXPECT_EQ(activated, std::vector<int>{1004});
}

TEST_F(TaskListTest, TheWheelAndADragMoveTheWindow) {
    // An angle of -120 is one wheel notch towards the user, worth wheelScrollLines() rows.
    QWheelEvent down(QPointF(50, 50), view()->viewport()->mapToGlobal(QPointF(50, 50)), {},
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view()->viewport(), &down);
    EXPECT_EQ(list.firstRow(), QApplication::wheelScrollLines());
    EXPECT_EQ(shownAt(0), QApplication::wheelScrollLines());

    const int first = list.firstRow();
    QTest::mousePress(view()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(first + 1));
    // The pointer is 5 pixels below the viewport with the left button still held, which is a drag
    // past the edge.
    QMouseEvent below(
        QEvent::MouseMove, QPointF(50, view()->viewport()->height() + 5),
        view()->viewport()->mapToGlobal(QPointF(50, view()->viewport()->height() + 5)),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view()->viewport(), &below);
    const int onScreen = view()->model()->rowCount();
    EXPECT_EQ(list.firstRow(), first + 1);
    // One move scrolls one row and extends the selection to the new bottom row: with first at 3
    // and 9 rows on screen, 4 to 12.
    EXPECT_EQ(list.selectedRows(), rows(first + 1, first + onScreen));
}

TEST_F(TaskListTest, ANewListStartsUnselectedWithinItsLength) {
    // Selects a row that will not exist after the reset, so a leftover selection or position would
    // show.
    list.selectRow(90000);
    model.resize(5);
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_TRUE(list.selectedRows().empty());
    EXPECT_EQ(list.firstRow(), 0);
    EXPECT_EQ(view()->model()->rowCount(), 5);
    // Five rows fit on screen, which leaves nothing to scroll and hides the bar until the list
    // grows again.
    EXPECT_EQ(list.scrollBar()->maximum(), 0);
    EXPECT_FALSE(list.scrollBar()->isVisible());
    model.resize(longList);
    EXPECT_TRUE(list.scrollBar()->isVisible());
}

} // namespace
} // namespace kordemon::picker
