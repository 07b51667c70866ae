#pragma once

#include "store/Table.h"

#include <QPlainTextEdit>

namespace kordemon {
class MessageBoxes;
}

// The text view bound to a memo field: shows the current record's text, takes typing only while
// the record is being edited, starts the editing itself on a changing key, and hands its text to
// the field when the record is stored or the view loses the focus.
class TDBMemo : public QPlainTextEdit, private kordemon::DataLink {
    Q_OBJECT
public:
    TDBMemo(kordemon::TTable& table, kordemon::TField& field, kordemon::MessageBoxes& boxes,
            QWidget* parent);
    ~TDBMemo() override;

    // Hands typed text that the field does not have yet to it, as storing the record would.
    void handOverEdits() { updateRecord(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void recordChanged() override;
    void fieldChanged(const kordemon::TField& field) override;
    void stateChanged() override;
    void updateRecord() override;

    void showField();
    void handOver();

    kordemon::TTable& m_table;
    kordemon::TField& m_field;
    kordemon::MessageBoxes& m_boxes;
    bool m_cut = false; // the text is too long to show whole, so it is shown in part, read-only
};
