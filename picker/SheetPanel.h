#pragma once

#include "sheets/Collection.h"
#include "sheets/SheetLayout.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QSpinBox;

namespace kordemon::picker {

// The worksheet being made: its tasks in sheet order (dragged into place), title, the class it is
// for, variants, the number the variants are dealt by and where the answers go, and a live preview
// painted as the PDF and the printer paint it.
class SheetPanel : public QWidget {
    Q_OBJECT
public:
    explicit SheetPanel(sheets::Collection& collection, QWidget* parent = nullptr);
    ~SheetPanel() override;

    // The sheet's tasks, in sheet order.
    std::vector<int> taskIds() const;
    // Shows these tasks, keeping the order of those already in the sheet and adding new ones at
    // the end.
    void setTasks(const std::vector<int>& ids);
    // The plan the preview, the files and the printer get.
    sheets::SheetPlan plan() const;
    // Paints the sheet on the printer as it is set up (page and resolution are the sheet's).
    void paintOn(QPrinter& printer);

    QLineEdit* title() const { return m_title; }
    QLineEdit* className() const { return m_class; }
    QSpinBox* variants() const { return m_variants; }
    QSpinBox* seed() const { return m_seed; }
    QSpinBox* randomCount() const { return m_randomCount; }
    QComboBox* answers() const { return m_answers; }
    QListWidget* taskList() const { return m_tasks; }
    QPrintPreviewWidget* preview() const { return m_preview; }

signals:
    // The teacher asked for this many tasks at random from the task list.
    void randomAsked(int count);
    // The teacher took a task out of the sheet.
    void removed(int id);
    void savePdfAsked();
    void saveOdtAsked();
    void printAsked();
    // The preview could not be painted; the text says why.
    void previewFailed(const QString& reason);

private:
    void refreshPreview();
    QString itemText(int id);

    sheets::Collection& m_collection;
    QListWidget* m_tasks;
    QLineEdit* m_title;
    QLineEdit* m_class;
    QSpinBox* m_variants;
    QSpinBox* m_seed;
    QSpinBox* m_randomCount;
    QComboBox* m_answers;
    std::unique_ptr<QPrinter> m_previewPrinter;
    QPrintPreviewWidget* m_preview;
    QTimer m_pause;
};

} // namespace kordemon::picker
