/*
 * Drives a real PickerWindow over a temporary collection of five tasks and checks it from two
 * sides: what its widgets and model show, and what a separate SQLite connection finds in the file.
 * ScriptedDialogs stands in for the user: a test sets the file names, consents or editor actions
 * first, then calls the window, then reads the messages and errors collected. Expected IDs are
 * positions in the fixture list, so a change to that list reaches most of the tests. The tests for
 * printed and saved sheets need the pdftotext program.
 */
#include "picker/PickerWindow.h"
#include "picker/BackupsView.h"
#include "picker/FilterBar.h"
#include "picker/PickerTexts.h"
#include "picker/SheetPanel.h"
#include "picker/TaskEditor.h"
#include "picker/TaskList.h"
#include "picker/TaskTableModel.h"
#include "picker/TrashView.h"
#include "picker/UsageView.h"
#include "pictures/Bmp.h"
#include "pictures/PictureValue.h"
#include "store/Backup.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/SideData.h"
#include "tests/app/QtApplication.h"
#include "tests/picker/ScriptedDialogs.h"
#include "tests/support/TaskFile.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QThread>
#include <QToolButton>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kordemon::picker {
namespace {

using testing::RawDb;
using testing::TaskRow;

// Twelve opaque black pixels, 4 by 3. The thumbnail test relies on both the colour and the
// proportions.
std::string smallPicture() {
    Image image;
    image.width = 4;
    image.height = 3;
    image.pixels.assign(12, 0xFF000000u);
    return encodeBmp(image, 24);
}

// Five tasks: word forms to find, levels and codes to filter by, one picture.
std::vector<TaskRow> fixtureTasks() {
    // Tasks get the IDs 1 to 5 in this order. After the wording come the level, the subject code
    // and the picture; the expected results below are worked out from these values.
    return {
        {"Найдите радиус окружности, вписанной в треугольник.", 2, 1, smallPicture()},
        {"Две окружности касаются внешним образом.", 4, 2, std::nullopt},
        {"Решите уравнение x^2 - 5x + 6 = 0.", 3, 6, std::nullopt},
        {"Найдите площадь треугольника со сторонами 3, 4 и 5.", 1, 1, std::nullopt},
        {"Упростите выражение: её значение не зависит от a.", 5, 8, std::nullopt},
    };
}

class PickerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the window is made, so that whatever it looks up through QStandardPaths
        // lands in Qt's test locations and not in the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        // The file has to exist first, because the window's constructor throws when the collection
        // is missing.
        testing::createTaskFile(path(), fixtureTasks());
        window = std::make_unique<PickerWindow>(path(), dialogs);
    }

    std::string path() const { return (folder / "Kvex.db").string(); }

    // In the order the list shows them, so the tests check sorting along with filtering.
    std::vector<int> shownIds() const { return window->model()->ids(); }

    // Opens its own connection on each call, so the answer comes from the file and not from
    // anything the window holds in memory.
    std::vector<int> storedIds() {
        RawDb db(path());
        std::vector<int> ids;
        for (const std::string& id : db.column("SELECT ID FROM Kvex ORDER BY ID"))
            ids.push_back(std::stoi(id));
        return ids;
    }

    // Works on the row the task has now, so the task must be in the list under the current filters
    // and sorting.
    void selectTask(int id) { window->tasks()->selectRow(window->model()->rowOf(id)); }

    // Members are destroyed in reverse order: the window goes first, then the dialogs it was
    // given, and the folder with the open file last. Keep this order.
    testing::TemporaryFolder folder;
    ScriptedDialogs dialogs;
    std::unique_ptr<PickerWindow> window;
};

struct FilterCase {
    const char* name;
    std::function<void(FilterBar&)> act;
    std::vector<int> expected;
};

TEST_F(PickerWindowTest, FiltersAndSearchCombine) {
    const std::vector<FilterCase> cases{
        {"everything, by ID", [](FilterBar&) {}, {1, 2, 3, 4, 5}},
        {"levels 2 to 4",
         [](FilterBar& f) { f.lowestLevel()->setValue(2), f.highestLevel()->setValue(4); },
         {1, 2, 3}},
        {"geometry", [](FilterBar& f) { f.subject()->setCurrentIndex(1); }, {1, 2, 4}},
        {"geometry, grade 8",
         [](FilterBar& f) {
             f.subject()->setCurrentIndex(1);
             // The grade is looked up by its value because the entries depend on the subject,
             // which therefore has to be chosen first.
             f.grade()->setCurrentIndex(f.grade()->findData(8));
         },
         {2}},
        {"with a picture", [](FilterBar& f) { f.picture()->setCurrentIndex(1); }, {1}},
        {"without a picture", [](FilterBar& f) { f.picture()->setCurrentIndex(2); }, {2, 3, 4, 5}},
        {"a word form", [](FilterBar& f) { f.searchField()->setText("окружность"); }, {1, 2}},
        {"ё typed as е", [](FilterBar& f) { f.searchField()->setText("ее"); }, {5}},
        {"a word form at level 4 and up",
         [](FilterBar& f) {
             f.searchField()->setText("окружность");
             f.lowestLevel()->setValue(4);
         },
         {2}},
        {"nothing found", [](FilterBar& f) { f.searchField()->setText("параллелограмм"); }, {}},
    };
    for (const FilterCase& c : cases) {
        // A fresh window for each case, so filters set by one do not narrow the next.
        window = std::make_unique<PickerWindow>(path(), dialogs);
        c.act(*window->filters());
        // The list is read straight after this call, without running the event loop.
        window->showChosenTasks();
        EXPECT_EQ(shownIds(), c.expected) << c.name;
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST_F(PickerWindowTest, AlgebraOffersOnlyItsGrades) {
    window->filters()->subject()->setCurrentIndex(2);
    QStringList grades;
    for (int i = 0; i < window->filters()->grade()->count(); ++i)
        grades << window->filters()->grade()->itemText(i);
    // The first entry means any grade; after it come only the grades algebra has.
    EXPECT_EQ(grades.join(','), "любой,7,8,9");
}

TEST_F(PickerWindowTest, ColumnsSortTheWholeList) {
    window->model()->sort(TaskTableModel::LevelColumn, Qt::DescendingOrder);
    // The levels are 2, 4, 3, 1, 5 for tasks 1 to 5, which from the highest down gives 5, 2, 3, 1,
    // 4.
    EXPECT_EQ(shownIds(), (std::vector<int>{5, 2, 3, 1, 4}));
    window->model()->sort(TaskTableModel::PictureColumn, Qt::DescendingOrder);
    // Only the first place is checked, as the other four tasks have no picture and tie.
    EXPECT_EQ(shownIds().front(), 1);
    window->model()->sort(TaskTableModel::TextColumn, Qt::AscendingOrder);
    EXPECT_EQ(shownIds(), (std::vector<int>{2, 4, 1, 3, 5}));
}

TEST_F(PickerWindowTest, SearchMarksTheHitsAndAWrongQueryIsSaidQuietly) {
    window->filters()->searchField()->setText("окружность");
    window->showChosenTasks();
    const QModelIndex text = window->model()->index(0, TaskTableModel::TextColumn);
    // The query and the marked word differ in their endings: the search matches word forms, and
    // the mark goes around the word as it stands in the task.
    EXPECT_TRUE(
        text.data(TaskTableModel::HighlightedRole).toString().contains("<b>окружности</b>"));

    // A lone minus is no valid query. The list keeps the result of the last good one, tasks 1 and
    // 2.
    window->filters()->searchField()->setText("-");
    window->showChosenTasks();
    EXPECT_TRUE(dialogs.errors.isEmpty()); // said in the status line while the teacher types
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 2}));
}

TEST_F(PickerWindowTest, TheChosenTaskShowsAsPrinted) {
    selectTask(1);
    const QString shown = window->taskPreview()->document()->toPlainText();
    EXPECT_TRUE(shown.startsWith("1. Найдите радиус окружности")) << shown.toStdString();
    // QTextDocument puts this character into its plain text wherever an inline object stands.
    EXPECT_TRUE(shown.contains(QChar::ObjectReplacementCharacter)); // the picture
}

// The thumbnail is made on its own thread: the row shows it once it has come.
QVariant thumbnailWhenMade(const QModelIndex& picture) {
    QVariant thumbnail = picture.data(Qt::DecorationRole);
    for (QDeadlineTimer deadline(5000); !thumbnail.isValid() && !deadline.hasExpired();) {
        QThread::msleep(5);
        QCoreApplication::processEvents();
        thumbnail = picture.data(Qt::DecorationRole);
    }
    return thumbnail;
}

TEST_F(PickerWindowTest, ARowWithAPictureShowsItsThumbnail) {
    TaskTableModel& model = *window->model();
    const QVariant thumbnail =
        thumbnailWhenMade(model.index(model.rowOf(1), TaskTableModel::PictureColumn));
    ASSERT_TRUE(thumbnail.canConvert<QPixmap>());
    const QImage image = thumbnail.value<QPixmap>().toImage();
    const int rowHeight = window->tasks()->view()->verticalHeader()->defaultSectionSize();
    EXPECT_LT(image.height(), rowHeight);
    // The tolerance covers rounding to whole pixels at thumbnail size.
    EXPECT_NEAR(double(image.width()) / image.height(), 4.0 / 3, 0.1); // the picture's 4 by 3
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));

    // A task without a picture has nothing to wait for, so it is asked just once.
    EXPECT_FALSE(model.index(model.rowOf(2), TaskTableModel::PictureColumn)
                     .data(Qt::DecorationRole)
                     .isValid());
}

TEST_F(PickerWindowTest, TickedTasksMakeTheSheetInTheirOrder) {
    window->model()->setTicked(3, true);
    window->model()->setTicked(1, true);
    // The sheet follows the order of ticking, not the IDs or the rows.
    EXPECT_EQ(window->sheet()->taskIds(), (std::vector<int>{3, 1}));
    window->model()->setTicked(3, false);
    EXPECT_EQ(window->sheet()->taskIds(), (std::vector<int>{1}));

    selectTask(4);
    window->tickChosenTasks(); // Space
    EXPECT_EQ(window->sheet()->taskIds(), (std::vector<int>{1, 4}));
    // The same call again takes the tick off.
    window->tickChosenTasks();
    EXPECT_EQ(window->sheet()->taskIds(), (std::vector<int>{1}));

    window->takeRandomTasks(3); // in place of what was ticked, in the order drawn
    EXPECT_EQ(window->sheet()->taskIds().size(), 3u);
    // The list and the sheet must agree on the order as well as on the tasks.
    EXPECT_EQ(window->model()->ticked(), window->sheet()->taskIds());
}

// Has pdftotext write to standard output and searches that for the text. simplified() turns line
// breaks and runs of spaces into single spaces, so a phrase that wraps on the page is still found.
// If the program cannot be started the output is empty, and a search for any actual text returns
// false.
bool pdfHolds(const QString& pdf, const QString& text) {
    QProcess process;
    process.start("pdftotext", {pdf, "-"});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).simplified().contains(text);
}

TEST_F(PickerWindowTest, TheSheetIsSavedAndPrintedWithItsVariants) {
    for (const int id : {1, 2, 3, 4})
        window->model()->setTicked(id, true);
    window->sheet()->title()->setText("Контрольная работа");
    window->sheet()->variants()->setValue(2);
    {
        // The block closes this connection before the sheet is saved, so the answer is already in
        // the file when the key page is made.
        Database database(path(), Database::Access::ReadWrite);
        side::change(database, 3, {"x = 2; x = 3", std::nullopt, {}, {}});
    }
    window->sheet()->answers()->setCurrentIndex(1); // a key page at the end

    // Typed without an extension; saveSheet has to add the one it is given.
    dialogs.fileToSave = QString::fromStdString((folder / "лист").string());
    window->saveSheet("PDF (*.pdf)", ".pdf");
    const QString saved = dialogs.fileToSave + ".pdf";
    EXPECT_TRUE(pdfHolds(saved, "Контрольная работа")) << dialogs.errors.join('\n').toStdString();
    EXPECT_TRUE(pdfHolds(saved, "Вариант 2"));
    EXPECT_TRUE(pdfHolds(saved, "Ответы: Контрольная работа"));
    EXPECT_TRUE(pdfHolds(saved, "x = 2; x = 3"));

    // The scripted dialog sends the printout to a PDF, so it can be searched like the saved sheet.
    dialogs.printedFile = QString::fromStdString((folder / "printed.pdf").string());
    window->printSheet();
    EXPECT_TRUE(pdfHolds(dialogs.printedFile, "Вариант 2"));
    EXPECT_TRUE(pdfHolds(dialogs.printedFile, "Фамилия, имя"));
}

// A sheet for a class prints the class and, once saved or printed, notes its tasks as used by
// it: the task shows where it was used, and the filter leaves out what the class has had.
TEST_F(PickerWindowTest, ASheetForAClassRecordsItsUseOnceWrittenAndTheFilterLeavesThoseOut) {
    window->model()->setTicked(1, true);
    window->model()->setTicked(3, true);
    window->sheet()->title()->setText("Контрольная работа");
    window->sheet()->className()->setText("8Б");

    // The folder does not exist, so writing must fail after the tasks and the class have been
    // chosen.
    dialogs.fileToSave = QString::fromStdString((folder / "нет такой папки" / "лист").string());
    EXPECT_THROW(window->saveSheet("PDF (*.pdf)", ".pdf"), sheets::Failure);
    RawDb db(path());
    // Asks the schema and not the table itself: before the first recorded use there is no
    // KvexUsage, and selecting from it would be an SQL error.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'KvexUsage'"), "0")
        << "a sheet that was not written was recorded";

    dialogs.fileToSave = QString::fromStdString((folder / "лист").string());
    window->saveSheet("PDF (*.pdf)", ".pdf");
    EXPECT_TRUE(pdfHolds(dialogs.fileToSave + ".pdf", "Контрольная работа — 8Б"));
    // An ISO date has ten characters, the part that substr(At, 1, 10) cuts from the stored time.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(db.column("SELECT ID || ' ' || substr(At, 1, 10) || ' ' || Title || ' ' || Class "
                        "FROM KvexUsage ORDER BY Position"),
              (std::vector<std::string>{"1 " + today.toStdString() + " Контрольная работа 8Б",
                                        "3 " + today.toStdString() + " Контрольная работа 8Б"}));

    // From here on task 1 has been used by 8Б only and task 3 by both classes; the filter checks
    // further down rest on that.
    window->model()->setTicked(1, false);
    window->sheet()->className()->setText("7А");
    dialogs.printedFile = QString::fromStdString((folder / "printed.pdf").string());
    window->printSheet();
    EXPECT_TRUE(pdfHolds(dialogs.printedFile, "Контрольная работа — 7А"));

    selectTask(3);
    const UsageView* uses = window->taskUses();
    // One row for each use, the latest first: the printed sheet for 7А stands above the saved one
    // for 8Б. The columns are date, title and class.
    ASSERT_EQ(uses->rowCount(), 2);
    EXPECT_EQ(uses->item(0, 2)->text(), "7А");
    EXPECT_EQ(uses->item(1, 1)->text(), "Контрольная работа");
    EXPECT_EQ(uses->item(1, 2)->text(), "8Б");
    EXPECT_EQ(uses->item(1, 0)->text(),
              QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));

    FilterBar* filters = window->filters();
    // The chosen day itself counts, so today's uses fall under the filter; tomorrow's date, tried
    // further down, leaves them out.
    filters->unusedSince()->setDate(QDate::currentDate());
    // Typed with a space and in lower case, yet it has to match the recorded 8Б once the filter is
    // on.
    filters->unusedClass()->setText("8 б");
    window->showChosenTasks();
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 2, 3, 4, 5})) << "the filter is off";
    // 8Б has had tasks 1 and 3, 7А only task 3, and 9В none. An empty class means a use by any
    // class, which again leaves out 1 and 3.
    const std::vector<std::pair<QString, std::vector<int>>> byClass{
        {"8 б", {2, 4, 5}}, {"7а", {1, 2, 4, 5}}, {"", {2, 4, 5}}, {"9В", {1, 2, 3, 4, 5}}};
    filters->unused()->setChecked(true);
    for (const auto& [className, expected] : byClass) {
        filters->unusedClass()->setText(className);
        window->showChosenTasks();
        EXPECT_EQ(shownIds(), expected) << className.toStdString();
    }
    // A search keeps the filter: what it finds is chosen among the tasks not used.
    filters->unusedClass()->setText("8Б");
    filters->searchField()->setText("треугольник");
    window->showChosenTasks();
    // The word occurs in tasks 1 and 4, and 8Б has already had task 1.
    EXPECT_EQ(shownIds(), std::vector<int>{4});
    filters->searchField()->clear();
    filters->unusedSince()->setDate(QDate::currentDate().addDays(1));
    window->showChosenTasks();
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 2, 3, 4, 5})) << "no use since tomorrow";

    // Tasks deleted, one with uses and one without, take their uses into the trash, and Ctrl+Z
    // brings both back with them.
    selectTask(2);
    // Select without Clear adds the row to the selection, so tasks 2 and 3 are deleted together.
    window->tasks()->selectionModel()->select(window->model()->index(window->model()->rowOf(3), 0),
                                              QItemSelectionModel::Select |
                                                  QItemSelectionModel::Rows);
    window->deleteCurrentTask();
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM KvexUsage WHERE ID = 3"), "0");
    // A single undo takes back the whole deletion, both tasks at once.
    window->undoLastChange();
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 4, 5}));
    selectTask(3);
    EXPECT_EQ(window->taskUses()->rowCount(), 2);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('\n').toStdString();
}

TEST_F(PickerWindowTest, AnEmptySheetIsNeitherSavedNorPrinted) {
    dialogs.fileToSave = QString::fromStdString((folder / "empty.pdf").string());
    window->saveSheet("PDF (*.pdf)", ".pdf");
    window->printSheet();
    // One message for each attempt. An empty sheet is something to tell the user, not an
    // exception.
    EXPECT_EQ(dialogs.messages.size(), 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "empty.pdf"));
}

TEST_F(PickerWindowTest, TheSheetIsNeverWrittenOverTheCollection) {
    window->model()->setTicked(1, true);
    dialogs.fileToSave = QString::fromStdString((folder / "Kvex.db.pdf").string());
    // The name chosen differs from the collection's but leads to the same file, so comparing the
    // two paths as text would not notice it.
    std::filesystem::create_symlink(folder / "Kvex.db", folder / "Kvex.db.pdf");
    EXPECT_THROW(window->saveSheet("PDF (*.pdf)", ".pdf"), sheets::Failure);
    // The collection must still open as a database with its five tasks.
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(PickerWindowTest, DeleteGoesToTheTrashAndCtrlZBringsItBack) {
    selectTask(2);
    // Ticked as well as selected, so the deletion also has to take the task off the sheet.
    window->model()->setTicked(2, true);
    window->deleteCurrentTask();
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_TRUE(window->sheet()->taskIds().empty());

    window->undoLastChange();
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 2, 3, 4, 5}));
    window->undoLastChange(); // nothing left to undo
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(PickerWindowTest, TheTrashRestoresAndEmpties) {
    selectTask(4);
    window->deleteCurrentTask();
    // Turning to the page is what fills its table; the rows are read right after.
    window->pages()->setCurrentWidget(window->trash());
    QTableWidget* entries = window->trash()->table();
    ASSERT_EQ(entries->rowCount(), 1);
    EXPECT_TRUE(entries->item(0, 4)->text().startsWith("Найдите площадь"));

    entries->selectRow(0);
    // The preview numbers the task by its place, so task 4 is shown as number 1.
    EXPECT_TRUE(window->trash()->preview()->toPlainText().startsWith("1. Найдите площадь"))
        << window->trash()->preview()->toPlainText().toStdString();
    window->restoreChosenEntries();
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(entries->rowCount(), 0);
    // A restore is itself a change that can be undone.
    window->undoLastChange(); // the restore undone: the task is in the trash again
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 5}));

    // Loads the entries again, so the table shows the task that the undo has put back in the
    // trash.
    window->trash()->showEntries(path());
    // The user says no: the entry must stay. The same call with consent then removes it.
    dialogs.agree = false;
    window->emptyTrash();
    EXPECT_EQ(entries->rowCount(), 1);
    dialogs.agree = true;
    window->emptyTrash();
    EXPECT_EQ(entries->rowCount(), 0);
}

TEST_F(PickerWindowTest, ABackupComesBackAndThePresentIsKept) {
    const std::filesystem::path backups = backup::backupFolder(path());
    std::filesystem::create_directories(backups);
    backup::takeSnapshot(path(), backups / "Kvex-2026-12-17-080000.db");
    // Another program changes the collection after the snapshot, and keeps it open.
    RawDb other(path());
    // Two of the five tasks are gone from the collection while the snapshot still holds them. The
    // connection stays open through the restore.
    other.exec("DELETE FROM Kvex WHERE ID IN (1, 2)");

    window->pages()->setCurrentWidget(window->backups());
    QTableWidget* snapshots = window->backups()->table();
    ASSERT_EQ(snapshots->rowCount(), 1);
    EXPECT_EQ(snapshots->item(0, 1)->text(), "5");
    snapshots->selectRow(0);
    window->restoreChosenSnapshot();

    // The other program's open connection sees the restored tasks, so the restore has to write
    // into the database itself. A new file put in its place would leave that connection reading
    // the old one.
    EXPECT_EQ(other.scalar("SELECT count(*) FROM Kvex"), "5");
    EXPECT_EQ(shownIds(), (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(snapshots->rowCount(), 2);
    EXPECT_EQ(snapshots->item(0, 1)->text(), "3"); // the state before, kept first
    EXPECT_EQ(dialogs.questions.size(), 1);
}

// A control inside another (a spin box's line edit, a view's scroll bars, a field's clear button)
// is named by its owner.
bool partOfAnotherControl(const QWidget* control) {
    for (const QWidget* owner = control->parentWidget(); owner; owner = owner->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(owner) ||
            qobject_cast<const QAbstractSpinBox*>(owner) || qobject_cast<const QComboBox*>(owner) ||
            qobject_cast<const QLineEdit*>(owner))
            return true;
    return false;
}

TEST_F(PickerWindowTest, EveryControlHasANameAndTheWindowFitsASmallScreen) {
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        const auto* button = qobject_cast<const QAbstractButton*>(control);
        const bool interactive = button || qobject_cast<const QLineEdit*>(control) ||
                                 qobject_cast<const QAbstractSpinBox*>(control) ||
                                 qobject_cast<const QComboBox*>(control) ||
                                 qobject_cast<const QAbstractItemView*>(control);
        // Names starting with qt_ belong to widgets that Qt makes for itself.
        if (!interactive || partOfAnotherControl(control) ||
            control->objectName().startsWith("qt_"))
            continue;
        // A button's own text serves as its name; other controls need an accessible name.
        const bool named =
            !control->accessibleName().isEmpty() || (button && !button->text().isEmpty());
        EXPECT_TRUE(named) << control->metaObject()->className() << " in "
                           << control->parentWidget()->metaObject()->className();
    }
    // 1366x768 at 150 %, less a task bar.
    const QSize smallest = window->minimumSizeHint();
    EXPECT_LE(smallest.width(), 910);
    EXPECT_LE(smallest.height(), 480);
}

// The cast to a reference throws std::bad_cast when some other dialog was opened, so the test
// fails there and does not go on with a wrong object.
TaskEditor& editorIn(QDialog& dialog) {
    return dynamic_cast<TaskEditor&>(dialog);
}

TEST_F(PickerWindowTest, AnEditStoresWhatChangedAndKeepsThePreviousVersion) {
    // The script runs while the editor is open and acts as the user; what it returns tells whether
    // the dialog was accepted.
    dialogs.answer = [](QDialog& dialog) {
        TaskEditor& editor = editorIn(dialog);
        EXPECT_EQ(editor.wording()->toPlainText(), "Решите уравнение x^2 - 5x + 6 = 0.");
        editor.wording()->setPlainText("Решите уравнение\nx^2 = 4.");
        editor.level()->setValue(5);
        return editor.save();
    };
    window->editTask(3);
    RawDb db(path());
    // The line break typed as \n is stored as \r\n. The subject code was not touched and stays 6.
    EXPECT_EQ(db.scalar("SELECT Kvex || '|' || Level || '|' || Pr FROM Kvex WHERE ID = 3"),
              "Решите уравнение\r\nx^2 = 4.|5|6");
    // The trash also keeps the earlier wording of an edited task, not only deleted tasks.
    EXPECT_EQ(db.scalar("SELECT Kvex FROM KvexTrash WHERE ID = 3"),
              "Решите уравнение x^2 - 5x + 6 = 0.");
    EXPECT_TRUE(window->taskPreview()->document()->toPlainText().contains("x^2 = 4."));
}

// The palette puts the notation in at the cursor, between dollars outside a formula, around
// what is selected; the preview under the wording typesets it.
TEST_F(PickerWindowTest, ThePaletteWritesFormulasAndThePreviewSetsThem) {
    dialogs.answer = [](QDialog& dialog) {
        TaskEditor& editor = editorIn(dialog);
        QPlainTextEdit& wording = *editor.wording();
        wording.setPlainText("Найдите 1+x.");
        QTextCursor cursor = wording.textCursor();
        // Positions 8 to 11 cover exactly "1+x": seven letters and a space come before it.
        cursor.setPosition(8);
        cursor.setPosition(11, QTextCursor::KeepAnchor);
        // textCursor() returns a copy, so the selection takes effect only once it is set back.
        wording.setTextCursor(cursor);
        // Finds the button by its accessible name and stops at the first match, so a missing
        // button is reported and not passed over.
        const auto press = [&](const QString& name) {
            for (QToolButton* button : editor.findChildren<QToolButton*>())
                if (button->accessibleName() == name)
                    return button->click();
            ADD_FAILURE() << "no button " << name.toStdString();
        };
        press(texts::paletteFraction);
        EXPECT_EQ(wording.toPlainText(), "Найдите $\\frac{1+x}{}$.");
        press(texts::paletteRoot); // the cursor is after the selection, in the formula
        // The cursor already stands inside the dollars, so no second pair is added.
        EXPECT_EQ(wording.toPlainText(), "Найдите $\\frac{1+x\\sqrt{}}{}$.");
        wording.setPlainText("Найдите $\\frac{1+x}{2}$.");
        editor.showWordingPreview();
        const QString shown = editor.wordingPreview()->document()->toPlainText();
        // The formula is drawn as an inline object, and none of its source may be left as text.
        EXPECT_TRUE(shown.contains(QChar::ObjectReplacementCharacter)) << shown.toStdString();
        EXPECT_FALSE(shown.contains("frac")) << shown.toStdString();
        // Leaves without saving, so the trial wordings are not stored.
        editor.reject();
        return false;
    };
    window->editTask(3);
}

TEST_F(PickerWindowTest, ATaskChangedElsewhereIsNeverOverwritten) {
    RawDb other(path());
    dialogs.answer = [&other](QDialog& dialog) {
        TaskEditor& editor = editorIn(dialog);
        // The change comes after the editor has loaded the task and before it saves, which is the
        // moment the check in save() is for.
        other.exec("UPDATE Kvex SET Kvex = 'чужая правка' WHERE ID = 3");
        editor.wording()->setPlainText("моя правка");
        EXPECT_FALSE(editor.save());
        EXPECT_EQ(editor.wording()->toPlainText(), "моя правка"); // the edit stays to be copied
        editor.reject();
        return false;
    };
    window->editTask(3);
    EXPECT_EQ(other.scalar("SELECT Kvex FROM Kvex WHERE ID = 3"), "чужая правка");
    // Said once, and the other program's wording stays in the file.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors.first().contains("changed by another program"))
        << dialogs.errors.first().toStdString();
}

TEST_F(PickerWindowTest, APictureFromAFileOrTheClipboardIsStoredAsABitmap) {
    QImage drawing(20, 10, QImage::Format_RGB32);
    drawing.fill(Qt::red);
    dialogs.pictureFile = QString::fromStdString((folder / "рисунок.png").string());
    ASSERT_TRUE(drawing.save(dialogs.pictureFile));
    dialogs.answer = [](QDialog& dialog) {
        editorIn(dialog).takePictureFromFile();
        return editorIn(dialog).save();
    };
    window->editTask(2);
    RawDb db(path());
    // BM opens every BMP file, so the PNG was converted on its way in and not stored as it was.
    EXPECT_EQ(db.scalar("SELECT substr(Dec, 1, 2) FROM Kvex WHERE ID = 2"), "BM");

    QGuiApplication::clipboard()->setImage(drawing.scaled(40, 20));
    dialogs.answer = [](QDialog& dialog) {
        editorIn(dialog).takePictureFromClipboard();
        return editorIn(dialog).save();
    };
    window->editTask(4);
    const Image stored = decodePicture(db.scalar("SELECT Dec FROM Kvex WHERE ID = 4"));
    EXPECT_EQ(stored.width, 40);
    // The mask drops the alpha byte; what is left is pure red.
    EXPECT_EQ(stored.pixels.front() & 0xFFFFFFu, 0xFF0000u);

    dialogs.answer = [](QDialog& dialog) {
        editorIn(dialog).removePicture();
        return editorIn(dialog).save();
    };
    window->editTask(4);
    // No value and an empty value both count as no picture.
    EXPECT_EQ(db.scalar("SELECT coalesce(length(Dec), 0) FROM Kvex WHERE ID = 4"), "0");
}

// Runs the window's menu entry with this text; fails the test when there is none.
void triggerMenuEntry(PickerWindow& window, const QString& text) {
    // Searches submenus too, as findChildren goes down the whole tree, and returns after the first
    // match so that an entry runs once.
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == text) {
                action->trigger();
                return;
            }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
}

TEST_F(PickerWindowTest, AnswersAndTagsAreEditedGivenToManyAndFilterTheList) {
    window->filters()->tag()->setText("ОГЭ");
    window->showChosenTasks(); // a file without side tables: no tagged task, and no error
    EXPECT_TRUE(shownIds().empty());
    window->filters()->tag()->clear();
    window->showChosenTasks();

    dialogs.answer = [](QDialog& dialog) {
        TaskEditor& editor = editorIn(dialog);
        editor.answer()->setText("x = 2; x = 3");
        editor.solution()->setPlainText("По теореме Виета.");
        editor.tags()->setText("ОГЭ, уравнения");
        return editor.save();
    };
    window->editTask(3);
    RawDb db(path());
    EXPECT_EQ(db.scalar("SELECT Answer || '|' || Solution FROM KvexAnswer WHERE ID = 3"),
              "x = 2; x = 3|По теореме Виета.");
    dialogs.answer = [](QDialog& dialog) {
        TaskEditor& editor = editorIn(dialog);
        EXPECT_EQ(editor.tags()->text(), "ОГЭ, уравнения");
        // The field holds the full list of tags: leaving out "уравнения" removes that tag, while
        // "огэ" matches the stored "ОГЭ", whose spelling is kept.
        editor.tags()->setText("огэ"); // the same tag in another case stays as it was
        return editor.save();
    };
    window->editTask(3);
    EXPECT_EQ(db.column("SELECT Tag FROM KvexTag WHERE ID = 3"), std::vector<std::string>{"ОГЭ"});
    // Editing the answer, solution and tags leaves the wording as it was.
    EXPECT_EQ(db.scalar("SELECT Kvex FROM Kvex WHERE ID = 3"),
              "Решите уравнение x^2 - 5x + 6 = 0.");

    selectTask(1);
    window->tasks()->selectionModel()->select(window->model()->index(window->model()->rowOf(2), 0),
                                              QItemSelectionModel::Select |
                                                  QItemSelectionModel::Rows);
    // The spaces around the tag must not become part of it; the searches below use it without
    // them.
    dialogs.typedText = "  Окружность ";
    triggerMenuEntry(*window, texts::tagChosen); // from the menu, as the teacher does
    // Tags match whatever their case. "уравнения" finds nothing because the second edit took it
    // off task 3.
    const std::vector<std::pair<const char*, std::vector<int>>> byTag{
        {"ОКРУЖНОСТЬ", {1, 2}}, {"огэ", {3}}, {"уравнения", {}}};
    for (const auto& [tag, expected] : byTag) {
        window->filters()->tag()->setText(tag);
        window->showChosenTasks();
        EXPECT_EQ(shownIds(), expected) << tag;
    }
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST_F(PickerWindowTest, TasksComeInFromAColleaguesFileAndGoOutToOne) {
    const std::filesystem::path colleague = folder / "коллега.db";
    // The first task is the same as task 1 here and must be skipped; only the second is new and
    // gets ID 6.
    testing::createTaskFile(colleague,
                            {fixtureTasks().front(), {"Новая задача коллеги.", 2, 3, {}}});
    dialogs.taskFile = QString::fromStdString(colleague.string());
    window->addTasksFromFile();
    EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages.first().contains("повторов пропущено: 1"))
        << dialogs.messages.first().toStdString();
    EXPECT_EQ(shownIds().size(), 6u);

    // Ticked as 4, then 2. Both keep their IDs in the exported file, which gets the .db extension
    // that was not typed.
    window->model()->setTicked(4, true);
    window->model()->setTicked(2, true);
    dialogs.fileToSave = QString::fromStdString((folder / "для коллеги").string());
    window->exportTickedTasks();
    RawDb handed(folder / "для коллеги.db");
    EXPECT_EQ(handed.column("SELECT ID FROM Kvex ORDER BY ID"),
              (std::vector<std::string>{"2", "4"}));
}

// Each question of a Moodle XML bank as "name type picture-file", in the file's order.
QStringList bankQuestions(const std::filesystem::path& file) {
    QStringList questions;
    QXmlStreamReader reader(QByteArray::fromStdString(testing::readFile(file)));
    // The names of the open elements, outermost first. Joined, they tell a question's own name
    // from elements called the same elsewhere in the bank.
    QStringList path;
    QString type;
    QString name;
    QString picture;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.name().toString();
            const QString at = path.join('/');
            if (at == "quiz/question") {
                type = reader.attributes().value("type").toString();
                // Cleared at each question, because one without a picture has no file element to
                // overwrite the last value.
                picture.clear();
            } else if (at == "quiz/question/name/text") {
                // readElementText reads past the closing tag, so the loop never sees it and the
                // name has to come off the path by hand. Otherwise later paths would be one level
                // too deep.
                name = reader.readElementText(); // its end taken too
                path.removeLast();
            } else if (at == "quiz/question/questiontext/file") {
                picture = reader.attributes().value("name").toString();
            }
        } else if (reader.isEndElement()) {
            // Checked before the element leaves the path. Moodle keeps categories as questions of
            // their own type, which are not tasks. trimmed() drops the space left where there is
            // no picture.
            if (path.join('/') == "quiz/question" && type != "category")
                questions << (name + ' ' + type + ' ' + picture).trimmed();
            path.removeLast();
        }
    }
    // Malformed XML also ends the loop, so without this check a broken bank would merely look
    // short.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return questions;
}

// The name's extension chooses the format, and where the name has none, the file type chosen.
TEST_F(PickerWindowTest, TickedTasksGoOutAsACollectionOrAMoodleBank) {
    {
        Database db(path(), Database::Access::ReadWrite);
        side::Change change;
        change.answer = "2; 3";
        change.addTags = {"Уравнения"};
        side::change(db, 3, change);
    }
    window->model()->setTicked(3, true);
    window->model()->setTicked(1, true);
    // The second and fourth cases set the name against the file type: тест.XML becomes a bank
    // though a collection was chosen, and коллеге.db the reverse. The capitals of XML are accepted
    // and kept.
    const struct {
        const char* typed;
        QString filter;
        const char* written;
        bool moodle;
    } cases[] = {
        {"банк", texts::moodleFilter, "банк.xml", true},
        {"тест.XML", texts::collectionFilter, "тест.XML", true},
        {"для коллеги", texts::collectionFilter, "для коллеги.db", false},
        {"коллеге.db", texts::moodleFilter, "коллеге.db", false},
    };
    for (const auto& given : cases) {
        SCOPED_TRACE(given.typed);
        dialogs.fileToSave = QString::fromStdString((folder / given.typed).string());
        dialogs.filterToChoose = given.filter;
        triggerMenuEntry(*window, texts::exportTicked);
        const std::filesystem::path written = folder / given.written;
        ASSERT_TRUE(std::filesystem::exists(written));
        if (given.moodle) {
            // The bank follows the order of ticking, 3 before 1. Task 3 has an answer and becomes
            // a shortanswer question; task 1 has none and becomes an essay, with its picture.
            EXPECT_EQ(bankQuestions(written),
                      (QStringList{"Задача 3 shortanswer", "Задача 1 essay task1.png"}));
        } else {
            RawDb handed(written);
            EXPECT_EQ(handed.column("SELECT ID FROM Kvex ORDER BY ID"),
                      (std::vector<std::string>{"1", "3"}));
            // The answer goes along with the task into the new collection.
            EXPECT_EQ(handed.scalar("SELECT Answer FROM KvexAnswer WHERE ID = 3"), "2; 3");
        }
    }
    EXPECT_TRUE(dialogs.offeredFilters.contains(texts::moodleFilter));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST(PickerWindowOpening, AMissingCollectionIsSaidInWords) {
    testing::TemporaryFolder folder;
    ScriptedDialogs dialogs;
    try {
        // The constructor itself must throw, with a message fit to be shown to the user; FAIL does
        // not throw, so reaching it is not mistaken for that.
        PickerWindow window((folder / "Kvex.db").string(), dialogs);
        FAIL() << "opened a missing collection";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("не найден"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace kordemon::picker
