#include "formulas/FormulaText.h"

#include "formulas/FormulaLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kordemon::formula {

namespace {

constexpr int formulaObject = QTextFormat::UserObject + 1;
constexpr int sourceProperty = QTextFormat::UserProperty + 1;
constexpr int displayProperty = QTextFormat::UserProperty + 2;
// A formula that stands apart is set this many em in from the margin.
constexpr qreal displayIndent = 2;

// A laid-out formula and where its baseline lies in the object the document placed.
struct Placed {
    Box box;
    qreal ascent = 0; // of the object, which may be taller than the formula
    qreal indent = 0;
    qreal height = 0;
};

// Measures and draws the formula objects of one document. The document aligns an object by its
// middle, half an x-height above the baseline: the object is made just tall enough that this
// middle puts the formula's own baseline on the line's.
class FormulaObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat& format) override {
        const Placed& placed = placedFor(document, format);
        return {placed.indent + placed.box.width, placed.height};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                    const QTextFormat& format) override {
        const Placed& placed = placedFor(document, format);
        draw(*painter, placed.box,
             QPointF(rect.left() + placed.indent, rect.top() + placed.ascent));
    }

private:
    using Key = std::tuple<QString, bool, QString, const QPaintDevice*>;

    const Placed& placedFor(QTextDocument* document, const QTextFormat& format) {
        const QTextCharFormat character = format.toCharFormat();
        const QFont font = character.font();
        const QString source = format.property(sourceProperty).toString();
        const bool display = format.property(displayProperty).toBool();
        const QPaintDevice* device = document->documentLayout()->paintDevice();
        const Key key{source, display, font.key(), device};
        if (const auto known = m_placed.find(key); known != m_placed.end())
            return known->second;
        return m_placed.emplace(key, place(source, display, font, device)).first->second;
    }

    static Placed place(const QString& source, bool display, const QFont& font,
                        const QPaintDevice* device) {
        Placed placed;
        try {
            placed.box = layOut(parse(source.toStdString()), font, device, display);
        } catch (const ParseError&) {
            placed.box = layOutAsTyped(source, font, device);
        }
        if (display)
            placed.indent = QFontMetricsF(font, device).height() / 1.2 * displayIndent;
        // The document's own measure of the middle: the font's x-height on the screen.
        const qreal halfX = QFontMetricsF(font).xHeight() / 2;
        const qreal ascent = placed.box.ascent;
        const qreal descent = placed.box.descent;
        if (ascent - descent >= halfX) {
            placed.ascent = ascent;
            placed.height = 2 * ascent - halfX;
        } else {
            placed.ascent = descent + halfX;
            placed.height = 2 * descent + halfX;
        }
        return placed;
    }

    std::map<Key, Placed> m_placed;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A formula apart has lines of its own: the blanks beside it would start or end one.
void trimBesideDisplays(std::vector<Piece>& pieces) {
    for (std::size_t at = 0; at < pieces.size(); ++at) {
        if (pieces[at].kind != Piece::Kind::Text)
            continue;
        std::string& text = pieces[at].text;
        if (at + 1 < pieces.size() && pieces[at + 1].kind == Piece::Kind::Display)
            while (!text.empty() && isBlank(text.back()))
                text.pop_back();
        if (at > 0 && pieces[at - 1].kind == Piece::Kind::Display)
            text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));
    }
}

} // namespace

void enableFormulas(QTextDocument& document) {
    document.documentLayout()->registerHandler(formulaObject, new FormulaObject(&document));
}

void insertObject(QTextCursor& cursor, const QString& source, bool display,
                  const QTextCharFormat& format) {
    QTextCharFormat object = format;
    object.setObjectType(formulaObject);
    object.setProperty(sourceProperty, source);
    object.setProperty(displayProperty, display);
    object.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
}

void insertWording(QTextCursor& cursor, const QString& wording, const QTextCharFormat& format,
                   const FormulaInserter& insertFormula) {
    const QString lineBreak(QChar::LineSeparator);
    std::vector<Piece> pieces = splitWording(wording.toStdString());
    trimBesideDisplays(pieces);
    // One change of the document: it is laid out once, not after every piece.
    cursor.beginEditBlock();
    for (std::size_t at = 0; at < pieces.size(); ++at) {
        QString text = QString::fromStdString(pieces[at].text);
        if (pieces[at].kind == Piece::Kind::Text) {
            cursor.insertText(text, format);
            continue;
        }
        text.replace(QChar::LineSeparator, u' ');
        const bool display = pieces[at].kind == Piece::Kind::Display;
        const bool lineStart = cursor.atBlockStart() ||
                               cursor.document()->characterAt(cursor.position() - 1) == lineBreak;
        if (display && !lineStart)
            cursor.insertText(lineBreak, format);
        (insertFormula ? insertFormula : insertObject)(cursor, text, display, format);
        const bool lineFollows = at + 1 == pieces.size() ||
                                 QString::fromStdString(pieces[at + 1].text).startsWith(lineBreak);
        if (display && !lineFollows)
            cursor.insertText(lineBreak, format);
    }
    cursor.endEditBlock();
}

} // namespace kordemon::formula

#include "FormulaText.moc"
