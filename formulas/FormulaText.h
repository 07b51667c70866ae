#pragma once

#include <QString>

#include <functional>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// Formulas inside a text document: each one an object of the document that the formula layout
// measures and draws, so a preview on screen, a PDF and paper show the same.
namespace kordemon::formula {

// Lets the document draw the formula objects inserted into it; the drawing lives as long as the
// document.
void enableFormulas(QTextDocument& document);

// Puts one formula (its source without dollars) into the document at the cursor.
using FormulaInserter = std::function<void(QTextCursor& cursor, const QString& source, bool display,
                                           const QTextCharFormat& format)>;

// Inserts the wording at the cursor in the format: its text as text, each formula as the
// inserter puts it, by default an object of the document drawn typeset (a formula that cannot
// be parsed shows as typed, marked); one that stands apart (`$$…$$`) on a line of its own.
void insertWording(QTextCursor& cursor, const QString& wording, const QTextCharFormat& format,
                   const FormulaInserter& insertFormula = {});

} // namespace kordemon::formula
