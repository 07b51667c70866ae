#pragma once

#include "sheets/Collection.h"
#include "sheets/SheetLayout.h"

#include <QKeySequence>
#include <QList>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QTabWidget;
class QTextBrowser;
class QTextDocument;

namespace kordemon::picker {

class BackupsView;
class Dialogs;
class FilterBar;
class SheetPanel;
class TaskList;
class TaskTableModel;
class Thumbnails;
class TrashView;
class UsageView;

// «Подборка»: finds tasks, picks them for a worksheet, previews, saves and prints it, and brings
// back deleted tasks and earlier states of the collection.
class PickerWindow : public QMainWindow {
    Q_OBJECT
public:
    // Opens the collection; throws sheets::Failure with the teacher's message when it cannot.
    PickerWindow(const std::string& collectionPath, Dialogs& dialogs);
    ~PickerWindow() override;

    // What the handlers do, each in the teacher's words.
    void showChosenTasks();
    void showTask(int id);
    void editTask(int id);
    // Ticks the chosen rows for the sheet, or unticks them when all are ticked.
    void tickChosenTasks();
    // Adds a tag the teacher names to every chosen task, all in one write.
    void tagChosenTasks();
    void deleteCurrentTask();
    void undoLastChange();
    void reload();
    void takeRandomTasks(int count);
    void saveSheet(const QString& filter, const QString& extension);
    void printSheet();
    void restoreChosenEntries();
    void emptyTrash();
    void restoreChosenSnapshot();
    void addTasksFromFile();
    // Writes the ticked tasks into a file the teacher names: a new collection, or a Moodle XML
    // question bank when the name ends in .xml or that file type was chosen.
    void exportTickedTasks();

    FilterBar* filters() const { return m_filters; }
    TaskList* tasks() const { return m_table; }
    TaskTableModel* model() const { return m_model.get(); }
    QTextBrowser* taskPreview() const { return m_preview; }
    UsageView* taskUses() const { return m_uses; }
    SheetPanel* sheet() const { return m_sheet; }
    TrashView* trash() const { return m_trash; }
    BackupsView* backups() const { return m_backups; }
    QTabWidget* pages() const { return m_pages; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The last delete or restore, for Ctrl+Z: the trash entries a delete made, or the tasks a
    // restore brought back.
    struct LastChange {
        std::vector<std::int64_t> deletedEntries;
        std::vector<int> restoredTasks;
    };

    QWidget* tasksPage();
    void buildMenus();
    QAction* tableAction(const QString& text, const QList<QKeySequence>& keys,
                         const std::function<void()>& handler);
    void connectViews();
    void guarded(const std::function<void()>& handler);
    // The tasks of the chosen rows.
    std::vector<int> chosenIds() const;
    void exportAsCollection(const QString& name);
    void exportAsMoodleXml(const QString& name);
    void warnIfUncertain(const QString& file, const std::optional<std::string>& uncertainty);
    // Notes the sheet's tasks as used, now that it is written or printed.
    void recordUse(const sheets::SheetPlan& plan);
    void showCounts();
    void remember() const;
    void restoreLayout();

    std::string m_path;
    Dialogs& m_dialogs;
    std::unique_ptr<sheets::Collection> m_collection;
    std::unique_ptr<Thumbnails> m_thumbnails;
    std::unique_ptr<TaskTableModel> m_model;
    std::unique_ptr<QTextDocument> m_shownTask;
    FilterBar* m_filters = nullptr;
    TaskList* m_table = nullptr;
    QTextBrowser* m_preview = nullptr;
    UsageView* m_uses = nullptr;
    std::optional<int> m_shownId;
    SheetPanel* m_sheet = nullptr;
    TrashView* m_trash = nullptr;
    BackupsView* m_backups = nullptr;
    QTabWidget* m_pages = nullptr;
    LastChange m_lastChange;
};

} // namespace kordemon::picker
