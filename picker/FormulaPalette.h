#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace kordemon::picker {

// A row of buttons for the school notation: each puts its formula into the wording at the
// cursor (between dollars when the cursor is not in a formula already), the selected text in its
// first place, and the cursor where the teacher types next.
class FormulaPalette : public QWidget {
    Q_OBJECT
public:
    explicit FormulaPalette(QPlainTextEdit& wording, QWidget* parent = nullptr);

    // Puts the snippet at the cursor; `|` in it marks where the selection goes and the cursor
    // ends.
    void insert(const QString& snippet);

private:
    QPlainTextEdit& m_wording;
};

// Whether a position of the text is inside a formula: after an odd number of dollars that are
// not escaped.
bool insideFormula(const QString& text, int position);

} // namespace kordemon::picker
