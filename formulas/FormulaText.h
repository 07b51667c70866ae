#pragma once

#include <QString>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// Formulas inside a text document: each one an object of the document that the formula layout
// measures and draws, so a preview on screen, a PDF and paper show the same.
namespace kordemon::formula {

// Lets the document draw the formula objects inserted into it; the drawing lives as long as the
// document.
void enableFormulas(QTextDocument& document);

// Inserts the wording at the cursor in the format: its text as text, each formula as an object,
// one that stands apart (`$$…$$`) on a line of its own. A formula that cannot be parsed shows as
// typed, marked.
void insertWording(QTextCursor& cursor, const QString& wording, const QTextCharFormat& format);

} // namespace kordemon::formula
