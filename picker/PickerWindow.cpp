/*
 * Runs the main window in which tasks are found, ticked, put on a sheet, printed, exported,
 * deleted and restored. The task model is the centre: filters choose its rows, its ticks feed the
 * sheet panel through a signal, and the current row drives the preview and the list of uses.
 * Commands from menus and panels run through guarded(), which turns exceptions into messages.
 * Operations on the collection file take its path, and the model is reloaded after those that
 * change tasks. One change at most is kept in m_lastChange for Undo.
 */
#include "picker/PickerWindow.h"

#include "picker/BackupsView.h"
#include "picker/Dialogs.h"
#include "picker/FilterBar.h"
#include "picker/PickerTexts.h"
#include "picker/SheetPanel.h"
#include "picker/TaskActions.h"
#include "picker/TaskEditor.h"
#include "picker/TaskList.h"
#include "picker/TaskTableModel.h"
#include "picker/Thumbnails.h"
#include "picker/TrashView.h"
#include "picker/UsageView.h"
#include "picker/WorkProgress.h"
#include "sheets/Merge.h"
#include "sheets/MoodleXml.h"
#include "sheets/SheetFile.h"
#include "store/Backup.h"
#include "store/Database.h"
#include "store/SideData.h"
#include "store/Table.h"
#include "store/Trash.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace kordemon::picker {

namespace {

// These strings are keys in the settings, and the two splitter ones are also object names, so
// renaming one loses the layout already saved under it.
const QString settingsGeometry = QStringLiteral("geometry");
const QString settingsTaskSplitter = QStringLiteral("taskSplitter");
const QString settingsPreviewSplitter = QStringLiteral("previewSplitter");
// Milliseconds, that is, eight seconds before a message leaves the status bar.
constexpr int statusMessageMs = 8000;
constexpr int rowPadding = 6;
constexpr int headerPadding = 24;
// A thumbnail at most this many rows' heights wide, a little lower than its row.
constexpr int thumbnailAspect = 3;
// Taken off the row height, so the picture does not touch the rows above and below.
constexpr int thumbnailMargin = 4;

// The wording column with the search hits in bold.
class HighlightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints in two passes: the style draws the cell without its text, then a QTextDocument draws
    // the marked-up text over it, since a standard item cannot mix bold and plain words.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // Otherwise the plain text would be drawn under the formatted one. The background,
        // selection and focus frame still come from the style.
        item.text.clear();
        item.widget->style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        QTextDocument text;
        text.setDocumentMargin(2);
        text.setDefaultFont(item.font);
        text.setHtml(index.data(TaskTableModel::HighlightedRole).toString());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = item.palette;
        // The document does not know about selection, so without this the text would keep its
        // ordinary colour on the highlight.
        if (item.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, item.palette.color(QPalette::HighlightedText));
        painter->save();
        // Centres the text vertically: in a cell 24 pixels high, a document of 20 starts 2 pixels
        // below the top.
        painter->translate(item.rect.left(),
                           item.rect.top() + (item.rect.height() - text.size().height()) / 2);
        // After the translation the document starts at (0, 0), so the cell's rectangle is moved
        // there as well. It cuts a long line at the right edge, before the next column.
        painter->setClipRect(item.rect.translated(-item.rect.topLeft()));
        text.documentLayout()->draw(painter, context);
        painter->restore();
    }
};

// Both the saving and the restoring of the layout open the settings here, so they cannot drift
// apart in the names they use.
QSettings settings() {
    return QSettings(QStringLiteral("kordemon"), QStringLiteral("podborka"));
}

// Where the ticked tasks go: a Moodle XML bank or a new collection.
struct ExportFile {
    QString name; // with the format's extension
    bool moodle = false;
};

// The name's own extension (.xml, .db) says the format; a name with neither takes the chosen
// filter's, and that extension is added.
ExportFile exportFileOf(QString name, const QString& chosenFilter) {
    // With the Moodle filter chosen, "Задачи" becomes "Задачи.xml", but "Задачи.DB" stays a
    // collection. "Задачи.xml" is a Moodle bank even under the collection filter.
    const bool moodle = name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ||
                        (!name.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive) &&
                         chosenFilter == texts::moodleFilter);
    const QString extension = moodle ? QStringLiteral(".xml") : QStringLiteral(".db");
    if (!name.endsWith(extension, Qt::CaseInsensitive))
        name += extension;
    return {name, moodle};
}

} // namespace

PickerWindow::PickerWindow(const std::string& collectionPath, Dialogs& dialogs)
    : m_path(collectionPath)
    , m_dialogs(dialogs)
    , m_collection(std::make_unique<sheets::Collection>(collectionPath))
    , m_model(std::make_unique<TaskTableModel>(*m_collection)) {
    // The order below matters. The pages exist before the menus and connections that use them, the
    // splitters are in the window before their state is restored, and the first query comes last,
    // when its signals already have receivers.
    setWindowTitle(texts::windowTitle);
    m_pages = new QTabWidget;
    m_pages->addTab(tasksPage(), texts::tasksTab);
    m_sheet = new SheetPanel(*m_collection);
    m_pages->addTab(m_sheet, texts::sheetTab);
    m_trash = new TrashView;
    m_pages->addTab(m_trash, texts::trashTab);
    m_backups = new BackupsView;
    m_pages->addTab(m_backups, texts::backupsTab);
    setCentralWidget(m_pages);
    buildMenus();
    connectViews();
    restoreLayout();
    // Guarded, so a failure of the first query is shown as a message and the window still opens.
    guarded([this] { showChosenTasks(); });
}

// Left to QWidget, the pages would be deleted only after the members had gone, while they still
// refer to the model, the thumbnails and the collection.
PickerWindow::~PickerWindow() {
    // The views go before the model they show.
    delete takeCentralWidget();
}

QWidget* PickerWindow::tasksPage() {
    m_filters = new FilterBar;
    m_table = new TaskList(*m_model);
    QTableView* view = m_table->view();
    view->setAccessibleName(texts::tableName);
    m_table->scrollBar()->setAccessibleName(texts::tableScrollName);
    // Every row has the same height, so the wording stays on one line.
    view->setWordWrap(false);
    const QFontMetrics metrics = view->fontMetrics();
    // With a font 17 pixels high the row is 23, and the thumbnail box is 69 by 19.
    const int rowHeight = metrics.height() + rowPadding;
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    const QSize thumbnail(rowHeight * thumbnailAspect, rowHeight - thumbnailMargin);
    // The window owns the thumbnails and the model gets a bare pointer, so they must stay alive as
    // long as the model may ask for pictures.
    m_thumbnails = std::make_unique<Thumbnails>(m_path, thumbnail);
    m_model->setThumbnails(m_thumbnails.get());
    // Widths from the font, not from the rows: measuring them would read the collection.
    QHeaderView* header = m_table->horizontalHeader();
    // A sample with a tick box and seven digits stands for the widest number expected.
    header->resizeSection(TaskTableModel::IdColumn,
                          metrics.horizontalAdvance(QStringLiteral("☐ 0000000")));
    header->resizeSection(TaskTableModel::LevelColumn,
                          metrics.horizontalAdvance(texts::columnLevel) + headerPadding);
    header->resizeSection(TaskTableModel::CodeColumn,
                          metrics.horizontalAdvance(QStringLiteral("геометрия, 11 класс")) +
                              headerPadding);
    header->resizeSection(
        TaskTableModel::PictureColumn,
        thumbnail.width() + metrics.horizontalAdvance(texts::hasPicture.arg(9999)) + headerPadding);
    header->setSectionResizeMode(TaskTableModel::TextColumn, QHeaderView::Stretch);
    // Must come before sorting is enabled: enabling it sorts at once by the marked column, and -1
    // marks none, which leaves the model's own order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    view->setItemDelegateForColumn(TaskTableModel::TextColumn, new HighlightDelegate(view));
    m_preview = new QTextBrowser;
    m_preview->setAccessibleName(texts::previewName);
    m_uses = new UsageView;
    auto* usesLabel = new QLabel(texts::usesLabel);
    usesLabel->setBuddy(m_uses);
    auto* uses = new QWidget;
    auto* usesLayout = new QVBoxLayout(uses);
    usesLayout->setContentsMargins(0, 0, 0, 0);
    usesLayout->addWidget(usesLabel);
    usesLayout->addWidget(m_uses, 1);
    auto* task = new QSplitter(Qt::Vertical);
    // The name is what remember() and restoreLayout() find this splitter's state by.
    task->setObjectName(settingsPreviewSplitter);
    task->addWidget(m_preview);
    task->addWidget(uses);
    task->setStretchFactor(0, 3);
    task->setStretchFactor(1, 1);
    auto* splitter = new QSplitter;
    splitter->setObjectName(settingsTaskSplitter);
    splitter->addWidget(m_table);
    splitter->addWidget(task);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_filters);
    layout->addWidget(splitter, 1);
    return page;
}

// Handlers that can throw are wrapped in guarded() here, except those made by tableAction(), which
// wraps them itself.
void PickerWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(texts::fileMenu);
    file->addAction(texts::print, QKeySequence::Print, this,
                    [this] { guarded([this] { printSheet(); }); });
    file->addAction(texts::reload, QKeySequence::Refresh, this,
                    [this] { guarded([this] { reload(); }); });
    file->addSeparator();
    file->addAction(texts::addFromFile, this, [this] { guarded([this] { addTasksFromFile(); }); });
    file->addAction(texts::exportTicked, this,
                    [this] { guarded([this] { exportTickedTasks(); }); });
    file->addSeparator();
    // Goes through close(), so quitting from the menu also reaches closeEvent() and saves the
    // layout.
    file->addAction(texts::quit, QKeySequence::Quit, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(texts::editMenu);
    edit->addAction(texts::undo, QKeySequence::Undo, this,
                    [this] { guarded([this] { undoLastChange(); }); });
    edit->addAction(texts::findAction, QKeySequence::Find, this, [this] {
        // The search field is on the first page, which must be in front before the field can take
        // the focus.
        m_pages->setCurrentIndex(0);
        m_filters->searchField()->setFocus();
        m_filters->searchField()->selectAll();
    });
    // Return and the keypad's Enter are different keys in Qt, so both are listed.
    edit->addAction(tableAction(texts::editTask, {Qt::Key_Return, Qt::Key_Enter}, [this] {
        if (const int current = m_table->currentRow(); current >= 0)
            editTask(m_model->idAt(current));
    }));
    edit->addAction(
        tableAction(texts::tickForSheet, {Qt::Key_Space}, [this] { tickChosenTasks(); }));
    edit->addAction(
        tableAction(texts::deleteTask, {QKeySequence::Delete}, [this] { deleteCurrentTask(); }));
    // Has no shortcut that could clash with typing, so it is an ordinary menu action and not one
    // of the table's.
    edit->addAction(texts::tagChosen, this, [this] { guarded([this] { tagChosenTasks(); }); });
}

// An action of the task list, whose keys act only there: in a text field Delete deletes a
// letter and Space types one.
QAction* PickerWindow::tableAction(const QString& text, const QList<QKeySequence>& keys,
                                   const std::function<void()>& handler) {
    // The view owns the action, so it goes away with the table.
    auto* action = new QAction(text, m_table->view());
    action->setShortcuts(keys);
    // The shortcut works only while the view itself has the focus.
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, [this, handler] { guarded(handler); });
    // Ties the shortcut to the view. Being in the menu alone would not make the keys work in the
    // table.
    m_table->view()->addAction(action);
    return action;
}

// Data flows one way here: a panel asks, the window acts on the model or the file, and the model's
// signals update the views. All connections are made once, after the pages are built.
void PickerWindow::connectViews() {
    connect(m_filters, &FilterBar::changed, this,
            [this] { guarded([this] { showChosenTasks(); }); });
    // Enter in the search field goes on to the tasks found.
    connect(m_filters->searchField(), &QLineEdit::returnPressed, m_table,
            [this] { m_table->setFocus(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // The current index becomes invalid when the table loses its rows, and there is no
                // task to show then.
                if (current.isValid())
                    guarded([this, current] { showTask(m_model->idAt(current.row())); });
            });
    connect(m_table, &TaskList::activated, this,
            [this](int row) { guarded([this, row] { editTask(m_model->idAt(row)); }); });
    // The sheet is set from the model's ticks and nowhere else in the window, so every way of
    // ticking reaches it through this signal.
    connect(m_model.get(), &TaskTableModel::tickedChanged, this, [this] {
        m_sheet->setTasks(m_model->ticked());
        showCounts();
    });
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, &PickerWindow::showCounts);
    // The sheet does not decide alone: the tick is taken off in the model, whose signal then gives
    // the panel its new list.
    connect(m_sheet, &SheetPanel::removed, this, [this](int id) { m_model->setTicked(id, false); });
    connect(m_sheet, &SheetPanel::randomAsked, this,
            [this](int count) { guarded([this, count] { takeRandomTasks(count); }); });
    connect(m_sheet, &SheetPanel::savePdfAsked, this,
            [this] { guarded([this] { saveSheet(texts::pdfFilter, QStringLiteral(".pdf")); }); });
    connect(m_sheet, &SheetPanel::saveOdtAsked, this,
            [this] { guarded([this] { saveSheet(texts::odtFilter, QStringLiteral(".odt")); }); });
    connect(m_sheet, &SheetPanel::printAsked, this, [this] { guarded([this] { printSheet(); }); });
    connect(m_sheet, &SheetPanel::previewFailed, this,
            [this](const QString& reason) { statusBar()->showMessage(reason, statusMessageMs); });
    connect(m_trash, &TrashView::restoreAsked, this,
            [this] { guarded([this] { restoreChosenEntries(); }); });
    connect(m_trash, &TrashView::emptyAsked, this, [this] { guarded([this] { emptyTrash(); }); });
    connect(m_backups, &BackupsView::restoreAsked, this,
            [this] { guarded([this] { restoreChosenSnapshot(); }); });
    // The trash and the backups are read each time their page is opened, so changes made while
    // another page was in front appear without an explicit refresh.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == m_pages->indexOf(m_trash))
            guarded([this] { m_trash->showEntries(m_path); });
        else if (page == m_pages->indexOf(m_backups))
            guarded([this] { m_backups->showSnapshots(m_path); });
    });
}

// No exception crosses the event loop: the teacher reads what stopped the handler.
void PickerWindow::guarded(const std::function<void()>& handler) {
    // The clause for Stopped comes first because the first matching one wins. A stop chosen by the
    // teacher gets a line in the status bar, while a real failure opens an error box.
    try {
        handler();
    } catch (const Stopped& stopped) {
        statusBar()->showMessage(QString::fromUtf8(stopped.what()), statusMessageMs);
    } catch (const std::exception& e) {
        m_dialogs.showError(QString::fromUtf8(e.what()));
    }
}

// Called on a model reset and on a change of ticks, so it replaces whatever message was showing.
// It has no time limit and stays until the next one.
void PickerWindow::showCounts() {
    statusBar()->showMessage(texts::tasksShown.arg(m_model->rowCount()) + QStringLiteral("; ") +
                             texts::tasksTicked.arg(m_model->ticked().size()));
}

void PickerWindow::showChosenTasks() {
    // Catches only sheets::Failure here; other exceptions go on to guarded() and its error box.
    try {
        m_model->show(m_filters->choice(), m_filters->query());
    } catch (const sheets::Failure& e) {
        // A query being typed may say nothing searchable yet: said below, not in a box.
        statusBar()->showMessage(QString::fromUtf8(e.what()), statusMessageMs);
        // Leaves the selection and the preview as they were, so they do not flicker while the
        // query is being typed.
        return;
    }
    // Clears the column's sort mark for a text search; a query of spaces alone counts as none and
    // keeps it.
    if (!m_filters->query().trimmed().isEmpty())
        m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (m_model->rowCount() > 0) {
        // The preview is not filled here: the change of the current row calls showTask().
        m_table->selectRow(0);
    } else {
        m_preview->clear();
        m_uses->showUses({});
        // Otherwise recordUse() would fill the list of uses again for a task no longer shown.
        m_shownId.reset();
    }
}

// The content is read before anything on screen changes, so a failed read leaves the previous task
// in place.
void PickerWindow::showTask(int id) {
    const sheets::Collection::Content content = m_collection->content(id);
    auto document = sheets::taskOnScreen(id, content, {});
    // The browser does not own the document. It gets the new one before m_shownTask lets go of the
    // old one, so it never points to a deleted document.
    m_preview->setDocument(document.get());
    m_shownTask = std::move(document);
    m_uses->showUses(m_collection->uses(id));
    // Set last, so it names a task only after its preview and uses have been shown.
    m_shownId = id;
}

void PickerWindow::editTask(int id) {
    TTable table;
    table.setTableName(m_path);
    table.Open();
    // The list may be older than the file: another program can have deleted the task since it was
    // loaded.
    if (!table.Locate(id)) {
        m_dialogs.showError(texts::taskGone.arg(id));
        return;
    }
    TaskEditor editor(table, m_dialogs, this);
    // A cancelled dialog ends here, with no reload and no message.
    if (!m_dialogs.run(editor))
        return;
    m_model->reload();
    // After the edit the task may no longer match the filters and then has no row to select.
    if (const int row = m_model->rowOf(id); row >= 0)
        m_table->selectRow(row);
    // Called directly because selecting a row that is already current sends no signal, and a task
    // outside the list has no row at all.
    showTask(id);
    statusBar()->showMessage(texts::taskSaved.arg(id), statusMessageMs);
}

// Turns row numbers into task numbers, which stay valid after a reload when the rows may have
// moved.
std::vector<int> PickerWindow::chosenIds() const {
    std::vector<int> ids;
    for (const int row : m_table->selectedRows())
        ids.push_back(m_model->idAt(row));
    return ids;
}

void PickerWindow::tickChosenTasks() {
    const std::vector<int> ids = chosenIds();
    // One unticked task among the chosen is enough to tick them all; only when all are ticked are
    // they unticked. With two of three ticked, the first press gives three and the second gives
    // none.
    const bool tick =
        std::any_of(ids.begin(), ids.end(), [this](int id) { return !m_model->isTicked(id); });
    for (const int id : ids)
        m_model->setTicked(id, tick);
}

void PickerWindow::tagChosenTasks() {
    const std::vector<int> chosen = chosenIds();
    // The side data takes 64-bit numbers, so the list is converted once here.
    const std::vector<std::int64_t> ids(chosen.begin(), chosen.end());
    if (ids.empty())
        return;
    const QString tag = m_dialogs.askText(texts::tagToAdd.arg(ids.size()));
    // Covers both a cancelled question and an answer of spaces, before the file is opened for
    // writing.
    if (tag.trimmed().isEmpty())
        return;
    Database database(m_path, Database::Access::ReadWrite);
    side::Change change;
    change.addTags.push_back(tag.trimmed().toStdString());
    side::changeEach(database, ids, change);
    // The change went to the file through a separate connection, so the model has to read it
    // again.
    m_model->reload();
    statusBar()->showMessage(texts::tagged.arg(tag.trimmed()).arg(ids.size()), statusMessageMs);
}

// Acts on all selected rows, not just the current one.
void PickerWindow::deleteCurrentTask() {
    const std::vector<int> ids = chosenIds();
    if (ids.empty())
        return;
    // The trash entries are what Undo needs. If the move throws, neither the ticks nor the
    // remembered change are touched.
    m_lastChange = {moveToTrash(m_path, ids), {}};
    // Takes the deleted tasks off the sheet as well, through the model's signal.
    for (const int id : ids)
        m_model->setTicked(id, false);
    // Read before the reload, which can change both the rows and the selection.
    const int first = m_table->selectedRows().front();
    m_model->reload();
    // Keeps the selection near the gap. After deleting the last of ten rows, first is 9 and nine
    // rows remain, so row 8 is selected.
    if (m_model->rowCount() > 0)
        m_table->selectRow(std::min(first, m_model->rowCount() - 1));
    statusBar()->showMessage(texts::deletedToTrash.arg(ids.front()), statusMessageMs);
}

void PickerWindow::undoLastChange() {
    // At most one of the two lists is filled: deleted entries are brought back, and restored tasks
    // go to the trash again.
    if (!m_lastChange.deletedEntries.empty()) {
        restoreFromTrash(m_path, m_lastChange.deletedEntries);
    } else if (!m_lastChange.restoredTasks.empty()) {
        moveToTrash(m_path, m_lastChange.restoredTasks);
    } else {
        statusBar()->showMessage(texts::nothingToUndo, statusMessageMs);
        return;
    }
    // Cleared only after success, so an Undo that failed can be tried again. It also means there
    // is no redo.
    m_lastChange = {};
    reload();
}

// The trash and the backups are read again only if they are in front; otherwise opening their page
// does it.
void PickerWindow::reload() {
    m_model->reload();
    if (m_pages->currentWidget() == m_trash)
        m_trash->showEntries(m_path);
    else if (m_pages->currentWidget() == m_backups)
        m_backups->showSnapshots(m_path);
}

void PickerWindow::takeRandomTasks(int count) {
    sheets::Choice random;
    // Draws from the ids the model lists, as a single variant, so drawn.ids has one list and
    // front() is the whole draw.
    random.random = count;
    const sheets::Variants drawn =
        sheets::dealVariants(m_model->ids(), random, 1, sheets::seedFor(random));
    // The draw takes the sheet's place, in the order drawn.
    m_model->tickOnly({});
    m_model->tickOnly(drawn.ids.front());
}

void PickerWindow::saveSheet(const QString& filter, const QString& extension) {
    // Checked before the dialog, so nobody chooses a file name for an empty sheet.
    if (m_sheet->taskIds().empty()) {
        m_dialogs.showMessage(texts::sheetEmpty);
        return;
    }
    QString name = m_dialogs.saveFileName(
        QDir::home().filePath(m_sheet->title()->text() + extension), filter, nullptr);
    if (name.isEmpty())
        return;
    if (!name.endsWith(extension, Qt::CaseInsensitive))
        name += extension;
    // Taken once, so the file and the record of use describe the same sheet even if the panel
    // changes later.
    const sheets::SheetPlan plan = m_sheet->plan();
    {
        // Lives only inside this block, so the progress display is gone before the use is recorded
        // and another message may open.
        WorkProgress progress(this, texts::sheetProgress);
        const sheets::SheetReport report{
            [&progress](std::size_t done, std::size_t total) { progress.report(done, total); }, {}};
        warnIfUncertain(name,
                        sheets::saveSheet(*m_collection, plan, name.toStdString(), m_path, report));
    }
    // Reached only when the file was written: a stop or an error leaves by exception, and no use
    // is recorded.
    recordUse(plan);
    statusBar()->showMessage(texts::sheetSaved.arg(name), statusMessageMs);
}

void PickerWindow::printSheet() {
    if (m_sheet->taskIds().empty()) {
        m_dialogs.showMessage(texts::sheetEmpty);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_sheet->title()->text());
    // Set before the dialog too, so that it opens with the sheet's page.
    sheets::setSheetPage(printer);
    if (!m_dialogs.choosePrinter(printer))
        return;
    // The preview's page and resolution, whatever the dialog left: paper shows what it showed.
    printer.setResolution(sheets::sheetResolution);
    sheets::setSheetPage(printer);
    const sheets::SheetPlan plan = m_sheet->plan();
    sheets::paintSheet(*m_collection, plan, printer, {});
    // Nothing is recorded when the dialog was cancelled, since the method returned before
    // painting.
    recordUse(plan);
}

void PickerWindow::recordUse(const sheets::SheetPlan& plan) {
    // A failure comes back as text and not as an exception, because the sheet already exists and
    // must not be reported as failed.
    if (const auto failed = sheets::recordSheetUse(m_path, plan, backup::localNow()))
        m_dialogs.showMessage(texts::useNotRecorded.arg(QString::fromStdString(*failed)));
    // The task in the preview may be on this sheet, so its list of uses is read again.
    if (m_shownId)
        m_uses->showUses(m_collection->uses(*m_shownId));
}

void PickerWindow::restoreChosenEntries() {
    const std::vector<std::int64_t> entries = m_trash->chosenEntries();
    if (entries.empty())
        return;
    // Returns the numbers of the tasks brought back, which Undo would move to the trash again.
    const std::vector<int> ids = restoreFromTrash(m_path, entries);
    m_lastChange = {{}, ids};
    m_trash->showEntries(m_path);
    m_model->reload();
    statusBar()->showMessage(texts::restored.arg(ids.size()), statusMessageMs);
}

// Asks first, because this cannot be undone.
void PickerWindow::emptyTrash() {
    if (!m_dialogs.confirm(texts::confirmEmptyTrash.arg(m_trash->table()->rowCount())))
        return;
    Database database(m_path, Database::Access::ReadWrite);
    trash::empty(database);
    // The entries Undo could have restored are gone, so it must not try them.
    m_lastChange = {};
    m_trash->showEntries(m_path);
}

void PickerWindow::restoreChosenSnapshot() {
    const std::filesystem::path snapshot = m_backups->chosenSnapshot();
    if (snapshot.empty())
        return;
    const QString date = m_backups->chosenDate();
    if (!m_dialogs.confirm(texts::confirmRestoreBackup.arg(date)))
        return;
    WorkProgress progress(this, texts::restoreProgress);
    // The restore reports a fraction and the display counts whole steps: 0.25 becomes 250 of 1000.
    constexpr double steps = 1000;
    const std::filesystem::path present = backup::restoreSnapshot(
        m_path, snapshot,
        [&progress](double done) {
            progress.report(std::size_t(done * steps), std::size_t(steps));
        },
        [&progress](double done) {
            // Reported by a separate call for the part of the work that may not be interrupted.
            progress.reportUnstoppable(std::size_t(done * steps), std::size_t(steps));
        });
    // The remembered entries and task numbers belong to the collection that has just been
    // replaced.
    m_lastChange = {};
    m_model->reload();
    m_backups->showSnapshots(m_path);
    // Only the file name of the saved state is shown, without its folder.
    m_dialogs.showMessage(
        texts::backupRestored.arg(date, QString::fromStdString(present.filename().string())));
}

void PickerWindow::addTasksFromFile() {
    const QString source = m_dialogs.openTaskFile();
    if (source.isEmpty())
        return;
    // Created after the file is chosen, so the display does not appear behind the dialog.
    WorkProgress progress(this, texts::mergeProgress);
    const sheets::MergeSummary summary = sheets::mergeInto(
        m_path, source.toStdString(),
        [&progress](std::size_t done, std::size_t total) { progress.report(done, total); });
    // Undo does not reach back past a merge.
    m_lastChange = {};
    m_model->reload();
    m_dialogs.showMessage(
        texts::merged.arg(summary.added).arg(summary.renumbered).arg(summary.duplicates));
}

void PickerWindow::exportTickedTasks() {
    if (m_model->ticked().empty()) {
        m_dialogs.showMessage(texts::nothingTicked);
        return;
    }
    QString filter;
    // The dialog writes the chosen filter into the last argument, and exportFileOf() uses it when
    // the name has no known extension.
    const QString name = m_dialogs.saveFileName(
        QDir::home().filePath(QStringLiteral("Задачи.db")),
        texts::collectionFilter + QStringLiteral(";;") + texts::moodleFilter, &filter);
    if (name.isEmpty())
        return;
    const ExportFile file = exportFileOf(name, filter);
    if (file.moodle)
        exportAsMoodleXml(file.name);
    else
        exportAsCollection(file.name);
}

void PickerWindow::exportAsCollection(const QString& name) {
    // Exports the ticked tasks, whichever rows happen to be selected. An error leaves by
    // exception, so the message below follows only a finished export.
    warnIfUncertain(name, sheets::exportTasks(m_path, m_model->ticked(), name.toStdString()));
    statusBar()->showMessage(texts::exported.arg(m_model->ticked().size()).arg(name),
                             statusMessageMs);
}

void PickerWindow::exportAsMoodleXml(const QString& name) {
    WorkProgress progress(this, texts::moodleProgress);
    QStringList unreadable;
    // The second callback collects the tasks whose pictures could not be read instead of stopping,
    // so one bad picture does not cost the whole bank.
    const sheets::SheetReport report{
        [&progress](std::size_t done, std::size_t total) { progress.report(done, total); },
        [&unreadable](int id, const std::string&) { unreadable << QString::number(id); }};
    warnIfUncertain(name, sheets::saveMoodleXml(*m_collection, m_model->ticked(),
                                                name.toStdString(), m_path, report));
    // One message for all such tasks, after the file is written, and not a box for each.
    if (!unreadable.isEmpty())
        m_dialogs.showMessage(texts::picturesLeftOut.arg(unreadable.join(QStringLiteral(", "))));
    statusBar()->showMessage(texts::exportedToMoodle.arg(m_model->ticked().size()).arg(name),
                             statusMessageMs);
}

// An empty optional means there is nothing to say. A value is a warning and not an error, so the
// caller goes on to its success message.
void PickerWindow::warnIfUncertain(const QString& file,
                                   const std::optional<std::string>& uncertainty) {
    if (uncertainty)
        m_dialogs.showMessage(texts::uncertainFile.arg(file, QString::fromStdString(*uncertainty)));
}

void PickerWindow::remember() const {
    QSettings kept = settings();
    kept.setValue(settingsGeometry, saveGeometry());
    // Finds splitters at any depth, including those inside the panels, and saves each under its
    // object name. A new splitter needs a name of its own, or its state would share a key with
    // another.
    for (const QSplitter* splitter : findChildren<QSplitter*>())
        kept.setValue(splitter->objectName(), splitter->saveState());
}

void PickerWindow::restoreLayout() {
    const QSettings kept = settings();
    // On the first run there is no saved geometry, the restore returns false, and the window gets
    // a default size.
    if (!restoreGeometry(kept.value(settingsGeometry).toByteArray()))
        resize(1100, 700);
    // A splitter without a saved state gets an empty array, which restoreState() rejects, so it
    // keeps its stretch factors.
    for (QSplitter* splitter : findChildren<QSplitter*>())
        splitter->restoreState(kept.value(splitter->objectName()).toByteArray());
}

void PickerWindow::closeEvent(QCloseEvent* event) {
    // Saved while the window still has its pages, since the destructor removes them together with
    // the splitters.
    remember();
    event->accept();
}

} // namespace kordemon::picker
