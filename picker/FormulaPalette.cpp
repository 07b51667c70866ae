/*
 * Shows a row of buttons that type LaTeX snippets into a text editor owned elsewhere. The
 * constructor makes one button for each entry of a fixed table, and a click passes that entry's
 * snippet to insert(). There the current selection is merged into the snippet, insideFormula()
 * decides whether dollars are needed around it, and the result replaces the selection. The editor
 * is held by reference, so it must outlive the palette.
 */
#include "picker/FormulaPalette.h"

#include "picker/PickerTexts.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

#include <array>

namespace kordemon::picker {

namespace {

struct Notation {
    const QString& name; // for the tooltip and the screen reader
    const char* face;    // on the button
    const char* snippet; // `|`: the selection, then the cursor
};

const std::array notations{
    Notation{texts::paletteFraction, "a/b", "\\frac{|}{}"},
    Notation{texts::paletteRoot, "√", "\\sqrt{|}"},
    Notation{texts::paletteNthRoot, "ⁿ√", "\\sqrt[3]{|}"},
    Notation{texts::palettePower, "xⁿ", "^{|}"},
    Notation{texts::paletteIndex, "xₙ", "_{|}"},
    Notation{texts::paletteSystem, "{", "\\begin{cases} | \\\\  \\end{cases}"},
    Notation{texts::paletteAbsolute, "|x|", "\\left| | \\right|"},
    Notation{texts::paletteAngle, "∠", "\\angle |"},
    Notation{texts::paletteDegree, "°", "|^\\circ"},
    Notation{texts::paletteSegment, "AB̅", "\\overline{|}"},
    Notation{texts::paletteVector, "a⃗", "\\vec{|}"},
    Notation{texts::paletteArc, "◠", "\\overset{\\smile}{|}"},
    Notation{texts::palettePlusMinus, "±", "\\pm |"},
    Notation{texts::paletteLessOrEqual, "≤", "\\le |"},
    Notation{texts::paletteGreaterOrEqual, "≥", "\\ge |"},
    Notation{texts::paletteNotEqual, "≠", "\\ne |"},
    Notation{texts::palettePerpendicular, "⊥", "\\perp |"},
    Notation{texts::paletteParallel, "∥", "\\parallel |"},
    Notation{texts::palettePi, "π", "\\pi |"},
};

const QChar selectionMark(u'|');

} // namespace

// Scans from the start and flips the state at each dollar before the position. In "a $x$ b",
// position 3 follows one dollar and is inside, while position 5 follows two and is outside.
bool insideFormula(const QString& text, int position) {
    bool inside = false;
    for (int at = 0; at < position && at < text.size(); ++at) {
        if (text[at] == u'\\') {
            // Skips the character after the backslash too, so "\$" does not flip the state.
            ++at;
            continue;
        }
        if (text[at] == u'$')
            inside = !inside;
    }
    return inside;
}

FormulaPalette::FormulaPalette(QPlainTextEdit& wording, QWidget* parent)
    : QWidget(parent)
    , m_wording(wording) {
    setAccessibleName(texts::paletteName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (const Notation& notation : notations) {
        auto* button = new QToolButton;
        button->setText(QString::fromUtf8(notation.face));
        button->setToolTip(notation.name);
        button->setAccessibleName(notation.name);
        // A mouse click leaves the focus in the wording, while Tab still reaches the buttons.
        button->setFocusPolicy(Qt::TabFocus);
        const QString snippet = QString::fromUtf8(notation.snippet);
        // The snippet is captured by value because the local string ends with each turn of the
        // loop.
        connect(button, &QToolButton::clicked, this, [this, snippet] { insert(snippet); });
        row->addWidget(button);
    }
    row->addStretch(1);
}

void FormulaPalette::insert(const QString& snippet) {
    QTextCursor cursor = m_wording.textCursor();
    const QString selected = cursor.selectedText();
    // Read before insertText(), which replaces the selection and moves the cursor.
    const int start = cursor.selectionStart();
    const bool wrap = !insideFormula(m_wording.toPlainText(), start);
    const int mark = snippet.indexOf(selectionMark);
    QString text = snippet;
    text.replace(mark, 1, selected);
    if (wrap)
        text = u'$' + text + u'$';
    cursor.insertText(text);
    // With "x" selected at position 4 outside a formula, the fraction snippet has its mark at 6
    // and becomes "$\frac{x}{}$", so the cursor goes to 4 + 1 + 6 + 1 = 12, right after the "x".
    cursor.setPosition(start + (wrap ? 1 : 0) + mark + int(selected.size()));
    m_wording.setTextCursor(cursor);
    // A button pressed from the keyboard holds the focus, so it is handed back for typing.
    m_wording.setFocus();
}

} // namespace kordemon::picker
