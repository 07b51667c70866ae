#pragma once

#include "store/SideData.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTextBrowser;
class QTextDocument;
class QTimer;

namespace kordemon {
class TTable;
}

namespace kordemon::picker {

class Dialogs;

// One task opened for editing: its wording, level, subject and grade, its picture from a file
// or the clipboard, and its answer, solution and tags. Saving goes through the task table, which
// refuses to overwrite a task another program changed since it was read; the dialog then stays open
// with the edit.
class TaskEditor : public QDialog {
    Q_OBJECT
public:
    // The table stands on the task to edit.
    TaskEditor(TTable& table, Dialogs& dialogs, QWidget* parent = nullptr);

    // Stores what was changed, and only that (an empty field left unchanged stays empty); false,
    // with the error said, when the table refused.
    bool save();
    void takePictureFromFile();
    void takePictureFromClipboard();
    void removePicture();

    QPlainTextEdit* wording() const { return m_wording; }
    QSpinBox* level() const { return m_level; }
    QComboBox* code() const { return m_code; }
    QLineEdit* answer() const { return m_answer; }
    QPlainTextEdit* solution() const { return m_solution; }
    QLineEdit* tags() const { return m_tags; }
    // The wording as it will print, formulas typeset, a moment after each change.
    QTextBrowser* wordingPreview() const { return m_preview; }
    void showWordingPreview();

    void accept() override;
    void reject() override;

private:
    void showPicture(std::string_view value);
    // The answer, solution and tags as the fields now say them, beside what was read.
    side::Change sideChange() const;
    void takePicture(const QImage& image);

    TTable& m_table;
    Dialogs& m_dialogs;
    QPlainTextEdit* m_wording;
    QSpinBox* m_level;
    QComboBox* m_code;
    QLabel* m_picture;
    QLineEdit* m_answer;
    QPlainTextEdit* m_solution;
    QLineEdit* m_tags;
    QTextBrowser* m_preview;
    QTimer* m_previewPause;
    std::unique_ptr<QTextDocument> m_previewDocument;
    side::TaskSide m_side;
    QString m_shownWording;
    std::optional<std::string> m_newPicture; // none: unchanged; empty: removed
};

} // namespace kordemon::picker
