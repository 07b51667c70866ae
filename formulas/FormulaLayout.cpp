/*
 * Turns a parsed formula tree into a flat list of glyph runs and stroked paths, then paints that
 * list. layOut starts a recursion in which a node's children are laid out first, each as a box
 * with its own baseline at y = 0, and the parent shifts them into place. Coordinates follow Qt, so
 * y grows downwards, while ascent and descent are distances measured up and down from the
 * baseline. Moving a box carries its runs and strokes but not its measures, so the parent sets
 * width, ascent and descent itself. Shaped text comes from a cache shared by the whole process,
 * which has no lock.
 */
#include "formulas/FormulaLayout.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace kordemon::formula {

namespace {

// Sizes against the text's: scripts, and the parts of a fraction in the line.
constexpr qreal scriptScale = 0.7;
// A floor on the total scale, not on one step: a script of a script would be 0.7 × 0.7 = 0.49 and
// is raised to 0.5, and deeper levels stay there.
constexpr qreal smallestScale = 0.5;
constexpr qreal inlineFractionScale = 0.85;

// Spaces in em, as TeX sets them between classes of signs.
constexpr qreal thinSpace = 1.0 / 6;
constexpr qreal mediumSpace = 2.0 / 9;
constexpr qreal thickSpace = 5.0 / 18;

const QColor unparsedColor(0xA0, 0x10, 0x10);

// The font and the measures of one size of a formula.
class Style {
public:
    // m_font has to be declared before m_metrics, because members are initialised in declaration
    // order and the metrics measure the scaled font.
    Style(const QFont& font, const QPaintDevice* device, qreal scale, bool display)
        : m_base(font)
        , m_device(device)
        , m_scale(scale)
        , m_display(display)
        , m_font(scaled(font, scale))
        , m_metrics(m_font, device) {}

    const QFont& font() const { return m_font; }
    const QPaintDevice* device() const { return m_device; }
    const QFontMetricsF& metrics() const { return m_metrics; }
    bool display() const { return m_display; }
    // An em estimated from the line height: a font 18 high gives 15. The gaps and shifts of the
    // layout are mostly fractions of it, so they shrink along with scripts.
    qreal em() const { return m_metrics.height() / 1.2; }
    // Where fraction bars and minus signs sit above the baseline.
    qreal axis() const { return m_metrics.strikeOutPos(); }
    // The floor of a twentieth of an em keeps bars visible in large sizes even if the font reports
    // a thin line.
    qreal rule() const { return std::max(m_metrics.lineWidth(), em() * 0.05); }

    // The factor multiplies the scale reached so far, and the result is applied to the unscaled
    // base font, so rounding does not pile up from level to level. Display mode ends here: a
    // fraction inside a script is set as one in the line.
    Style smaller(qreal factor) const {
        return Style(m_base, m_device, std::max(m_scale * factor, smallestScale), false);
    }
    Style script() const { return smaller(scriptScale); }

private:
    static QFont scaled(QFont font, qreal scale) {
        // Qt reports a point size of -1 for a font sized in pixels, so such a font is scaled by
        // its pixel size. That is an integer: 16 × 0.7 = 11.2 becomes 11, and it may not drop
        // below 1.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * scale);
        else
            font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
        return font;
    }

    QFont m_base;
    // Not owned, so it must outlive the style. It may be null, in which case the cache key uses 0
    // for its resolution.
    const QPaintDevice* m_device;
    qreal m_scale;
    bool m_display;
    QFont m_font;
    QFontMetricsF m_metrics;
};

// How much room a piece of text takes, and its glyphs: formulas repeat the same letters, digits
// and signs, and measuring and drawing a text shapes it anew each time.
struct ShapedText {
    // The measures are relative to the baseline, and so are the positions in `glyphs`: a run can
    // be drawn at a baseline point without further correction.
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
    QList<QGlyphRun> glyphs;
};

using ShapeKey = std::tuple<QString, qreal, int, bool, int, QString>;
// On reaching this many entries the cache is emptied whole, which needs no record of what was used
// last.
constexpr std::size_t shapesKept = 4096;

// Shapes the text as one line and moves the glyphs from the layout's coordinates, whose origin is
// the top of the line, to the baseline. With a line ascent of 12, a glyph at y = 12 ends up at y =
// 0.
QList<QGlyphRun> glyphsOf(const QString& text, const QFont& font, const QPaintDevice* device) {
    QTextLayout layout(text, font, const_cast<QPaintDevice*>(device));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // Without a valid line the text still has its measured width and height, but draws nothing.
    if (!line.isValid())
        return {};
    QList<QGlyphRun> glyphs = layout.glyphRuns();
    const QPointF baseline(0, line.ascent());
    for (QGlyphRun& run : glyphs) {
        // positions() returns a copy, so the shifted list has to be set back on the run.
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position -= baseline;
        run.setPositions(positions);
    }
    return glyphs;
}

// The glyphs hold the application's fonts: they go with the application, before its fonts do.
std::map<ShapeKey, ShapedText>& shapeCache() {
    static std::map<ShapeKey, ShapedText> known;
    // The initialiser of this static runs once, on the first call, so the clearing routine is
    // registered a single time however often the cache is asked for.
    static const bool clearedWithTheApplication = [] {
        qAddPostRoutine([] { known.clear(); });
        return true;
    }();
    (void)clearedWithTheApplication;
    return known;
}

// The reference points into the cache. Later insertions leave it valid, since map entries do not
// move, but a call that empties the full cache ends it, so callers copy what they need before
// shaping another text.
const ShapedText& shaped(const QString& text, const QFont& font, const QPaintDevice* device) {
    std::map<ShapeKey, ShapedText>& known = shapeCache();
    // The resolution is part of the key because the same point size covers a different number of
    // pixels on a screen and on a printer.
    const ShapeKey key{font.family(),
                       font.pointSizeF(),
                       font.pixelSize(),
                       font.italic(),
                       device ? device->logicalDpiY() : 0,
                       text};
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    // This has to come before the insertion below, or the entry being returned would be wiped as
    // well.
    if (known.size() >= shapesKept)
        known.clear();
    const QFontMetricsF metrics(font, device);
    const QRectF ink = metrics.tightBoundingRect(text);
    ShapedText shape;
    shape.width = metrics.horizontalAdvance(text);
    if (font.italic()) // the slant leans past the advance
        shape.width += metrics.height() * 0.06;
    // The ink rectangle has a negative top above the baseline, hence the sign change. Using ink
    // instead of the font's full ascent lets bars and scripts sit close to the glyphs, while the
    // x-height keeps a low sign such as a comma from making the box too flat.
    shape.ascent = std::max(-ink.top(), metrics.xHeight());
    // The ink of a raised sign such as a minus ends above the baseline, which would give a
    // negative descent.
    shape.descent = std::max(ink.bottom(), qreal(0));
    shape.glyphs = glyphsOf(text, font, device);
    return known.emplace(key, std::move(shape)).first->second;
}

// The default colour is an invalid QColor, which draw() replaces with the painter's own pen
// colour.
Box textBox(const QString& text, QFont font, const QPaintDevice* device, QColor color = {}) {
    const ShapedText& shape = shaped(text, font, device);
    Box box;
    box.width = shape.width;
    box.ascent = shape.ascent;
    box.descent = shape.descent;
    box.runs.push_back({QPointF(0, 0), text, std::move(font), color, shape.glyphs});
    return box;
}

// Italic is set either way, so digits, signs and function names stay upright even when the
// surrounding text is italic.
Box textBox(const QString& text, const Style& style, bool italic = false) {
    QFont font = style.font();
    font.setItalic(italic);
    return textBox(text, font, style.device());
}

Box spaceBox(qreal width) {
    Box box;
    box.width = width;
    return box;
}

// Side by side: the second after the first, on one baseline.
void append(Box& row, const Box& next) {
    // The old width is the position of the new part, so it must be read before it is increased.
    row.take(next, QPointF(row.width, 0));
    row.width += next.width;
    row.ascent = std::max(row.ascent, next.ascent);
    row.descent = std::max(row.descent, next.descent);
}

// Needs at least one point, since the first is read before the end is checked.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto point = points.begin();
    path.moveTo(*point);
    for (++point; point != points.end(); ++point)
        path.lineTo(*point);
    return path;
}

// A delimiter drawn to span from top to bottom (baseline coordinates), `width` wide.
QPainterPath delimiterPath(const std::string& delimiter, qreal top, qreal bottom, qreal width) {
    // The shapes are built as opening delimiters, with their ends at `inner` on the right and
    // their bulge or corner at `outer` on the left. A delimiter not matched below leaves the path
    // empty.
    const qreal middle = (top + bottom) / 2;
    const qreal inner = width * 0.8;
    const qreal outer = width * 0.2;
    QPainterPath path;
    if (delimiter == "(" || delimiter == ")") {
        path.moveTo(inner, top);
        // The control points lie beyond the bulge because a cubic curve does not reach them. For a
        // width of 10 the ends are at x = 8 and the controls at 0.5, and the middle of the curve
        // comes to x = 2.375.
        path.cubicTo(outer - width * 0.15, top + (bottom - top) * 0.25, outer - width * 0.15,
                     bottom - (bottom - top) * 0.25, inner, bottom);
    } else if (delimiter == "[" || delimiter == "]") {
        path = polyline({{inner, top}, {outer, top}, {outer, bottom}, {inner, bottom}});
    } else if (delimiter == "{" || delimiter == "}") {
        const qreal stem = width * 0.5;
        path.moveTo(inner, top);
        // The upper half runs from the tip into the stem and out to the point at the middle. The
        // lower half then starts from that point and mirrors it, so the brace is one continuous
        // stroke.
        path.quadTo(stem, top, stem, top + (middle - top) * 0.3);
        path.lineTo(stem, middle - (middle - top) * 0.25);
        path.quadTo(stem, middle, outer, middle);
        path.quadTo(stem, middle, stem, middle + (bottom - middle) * 0.25);
        path.lineTo(stem, bottom - (bottom - middle) * 0.3);
        path.quadTo(stem, bottom, inner, bottom);
    } else if (delimiter == "⟨" || delimiter == "⟩") {
        path = polyline({{inner, top}, {outer, middle}, {inner, bottom}});
    } else if (delimiter == "|") {
        path = polyline({{width / 2, top}, {width / 2, bottom}});
    } else if (delimiter == "‖") {
        path = polyline({{width / 3, top}, {width / 3, bottom}});
        path.addPath(polyline({{width * 2 / 3, top}, {width * 2 / 3, bottom}}));
    }
    // Bars are missing here because they are symmetric and look the same on both sides.
    const bool closing =
        delimiter == ")" || delimiter == "]" || delimiter == "}" || delimiter == "⟩";
    if (closing) // the opening one mirrored
        path = QTransform(-1, 0, 0, 1, width, 0).map(path);
    return path;
}

// Holds no state: what a node needs from its surroundings arrives in the style, and what it yields
// is the returned box. The methods call back into node() for their children, so the depth of the
// recursion is that of the tree.
class Layouter {
public:
    Box node(const Node& node, const Style& style) {
        switch (node.kind) {
        case NodeKind::Row:
            return row(node, style);
        case NodeKind::Letter:
            return letter(node, style);
        case NodeKind::Number:
            return textBox(QString::fromStdString(node.text), style);
        case NodeKind::Sign:
            return textBox(QString::fromStdString(node.text), style);
        case NodeKind::Function:
        case NodeKind::Text:
            return textBox(QString::fromStdString(node.text), style);
        case NodeKind::Space:
            return spaceBox(node.em * style.em());
        case NodeKind::Fraction:
            return fraction(node, style);
        case NodeKind::Root:
            return root(node, style);
        case NodeKind::Scripts:
            return scripts(node, style);
        case NodeKind::Fenced:
            return fenced(node, style);
        case NodeKind::Accent:
            return accent(node, style);
        case NodeKind::Table:
            return table(node, style);
        }
        return {};
    }

private:
    static Box letter(const Node& node, const Style& style) {
        // The size is in UTF-8 bytes, so one byte means an ASCII letter. A Greek letter takes two
        // bytes and stays upright.
        const bool latin = node.text.size() == 1;
        return textBox(QString::fromStdString(node.text), style, latin);
    }

    // What class a node is for spacing: a sign by its own, with its scripts too; anything else
    // is an ordinary operand.
    static SignClass classOf(const Node& node) {
        if (node.kind == NodeKind::Sign)
            return node.sign;
        if (node.kind == NodeKind::Scripts && node.children.front().kind == NodeKind::Sign)
            return node.children.front().sign;
        return SignClass::Ordinary;
    }

    // After one of these classes there is no finished operand on the left, so a binary sign that
    // follows has nothing to join and counts as unary.
    static bool startsOperand(SignClass before) {
        return before == SignClass::Binary || before == SignClass::Relation ||
               before == SignClass::Open || before == SignClass::Punctuation;
    }

    // The space between a node of one class and the one before it, as TeX sets it.
    static qreal spaceBetween(SignClass before, SignClass kind, bool afterFunction, qreal em) {
        // The first matching test wins, so the order matters: "sin x" gets a thin space but "sin("
        // none, and a comma has a space after it whatever follows. With an em of 18 the thin,
        // medium and thick spaces are 3, 4 and 5.
        if (afterFunction)
            return kind == SignClass::Open || kind == SignClass::Punctuation ? 0 : thinSpace * em;
        if (before == SignClass::Punctuation)
            return thinSpace * em;
        if (kind == SignClass::Relation || before == SignClass::Relation)
            return thickSpace * em;
        if (kind == SignClass::Binary || before == SignClass::Binary)
            return mediumSpace * em;
        return 0;
    }

    // Places the children from left to right, remembering the class of the last one that was not a
    // Space. In "a = -b" with an em of 18, "=" has 5 on both sides; the minus follows a relation
    // and turns ordinary, so nothing separates it from b.
    Box row(const Node& row, const Style& style) {
        Box box;
        SignClass before = SignClass::Ordinary;
        bool afterFunction = false;
        bool first = true;
        for (const Node& child : row.children) {
            SignClass kind = classOf(child);
            // A sign that opens an operand ("-x", "(-1)") is unary: no space either side.
            if (kind == SignClass::Binary && (first || startsOperand(before)))
                kind = SignClass::Ordinary;
            if (!first)
                append(box, spaceBox(spaceBetween(before, kind, afterFunction, style.em())));
            append(box, node(child, style));
            // An explicit space is not a neighbour: a minus after a leading space is still first
            // in the row and so unary.
            if (child.kind != NodeKind::Space) {
                before = kind;
                afterFunction = child.kind == NodeKind::Function;
                first = false;
            }
        }
        // A row without anything to draw, such as an empty numerator, still gets a height, so the
        // parts around it do not collapse onto each other.
        if (box.runs.empty() && box.strokes.empty())
            box.ascent = std::max(box.ascent, style.metrics().xHeight());
        return box;
    }

    // Stacks the parts around a bar on the axis, where the minus signs of the row also sit. The
    // gap, the bar and the axis come from the outer style, not from the smaller one of the parts.
    // In display the parts keep the full style, so nested fractions do not shrink.
    Box fraction(const Node& fraction, const Style& style) {
        const Style parts = style.display() ? style : style.smaller(inlineFractionScale);
        const Box numerator = node(fraction.children[0], parts);
        const Box denominator = node(fraction.children[1], parts);
        const qreal em = style.em();
        const qreal rule = style.rule();
        const qreal gap = em * 0.12;
        const qreal pad = em * 0.1;
        const qreal axis = style.axis();
        Box box;
        box.width = std::max(numerator.width, denominator.width) + 2 * pad;
        // Negative is up. With an axis of 5, a bar of 1, a gap of 2.4 and no descent, the
        // numerator's baseline is at -7.9; a denominator with an ascent of 10 has its baseline at
        // 7.9.
        const qreal numeratorBaseline = -axis - rule / 2 - gap - numerator.descent;
        const qreal denominatorBaseline = -axis + rule / 2 + gap + denominator.ascent;
        box.take(numerator, QPointF((box.width - numerator.width) / 2, numeratorBaseline));
        box.take(denominator, QPointF((box.width - denominator.width) / 2, denominatorBaseline));
        box.strokes.push_back({polyline({{0, -axis}, {box.width, -axis}}), rule, {}});
        box.ascent = -numeratorBaseline + numerator.ascent;
        box.descent = denominatorBaseline + denominator.descent;
        return box;
    }

    // The radicand stays on the root's own baseline, and the sign is drawn around it as a single
    // stroke. The sign widens with the height, so a tall root does not get a cramped hook.
    Box root(const Node& root, const Style& style) {
        const Box radicand = node(root.children[0], style);
        const qreal em = style.em();
        const qreal rule = style.rule();
        const qreal gap = em * 0.12;
        // The centre line of the bar, which is why half its thickness is added here and again in
        // the ascent.
        const qreal top = -(radicand.ascent + gap + rule / 2);
        const qreal bottom = radicand.descent;
        const qreal height = bottom - top;
        const qreal signWidth = em * 0.35 + height * 0.12;
        qreal shift = 0;
        Box box;
        if (root.children.size() > 1) {
            const Box index = node(root.children[1], style.smaller(0.6));
            // The index may hang over the first 55% of the sign; a wider one pushes the sign
            // right. For a sign 10 wide the room is 5.5: an index of 8 shifts the sign by 2.5 and
            // starts at 0, while one of 4 shifts nothing and starts at 1.5.
            const qreal room = signWidth * 0.55;
            shift = std::max(qreal(0), index.width - room);
            box.take(index,
                     QPointF(shift + room - index.width, bottom - height * 0.55 - index.descent));
            box.ascent =
                std::max(box.ascent, -(bottom - height * 0.55 - index.descent) + index.ascent);
        }
        const qreal right = shift + signWidth + radicand.width + em * 0.08;
        box.strokes.push_back({polyline({{shift, bottom - height * 0.4},
                                         {shift + signWidth * 0.25, bottom - height * 0.48},
                                         {shift + signWidth * 0.55, bottom},
                                         {shift + signWidth, top},
                                         {right, top}}),
                               rule,
                               {}});
        box.take(radicand, QPointF(shift + signWidth, 0));
        box.width = right + em * 0.05;
        box.ascent = std::max(box.ascent, -top + rule / 2);
        box.descent = std::max(radicand.descent, rule / 2);
        return box;
    }

    // Expects three children, with an empty row for an absent script. The base keeps its place,
    // and the scripts go after it at heights taken from its ink, so they follow a tall base such
    // as a bracketed fraction.
    Box scripts(const Node& scripts, const Style& style) {
        Box box = node(scripts.children[0], style);
        const Style small = style.script();
        const bool hasSub = !scripts.children[1].children.empty();
        const bool hasSup = !scripts.children[2].children.empty();
        const qreal em = style.em();
        const Box sub = hasSub ? node(scripts.children[1], small) : Box{};
        const Box sup = hasSup ? node(scripts.children[2], small) : Box{};
        qreal supShift = std::max(box.ascent - small.em() * 0.4, em * 0.42);
        // Keeps the bottom of a deep superscript, one holding a fraction for instance, at least
        // 0.3 of the x-height above the baseline.
        supShift = std::max(supShift, sup.descent + style.metrics().xHeight() * 0.3);
        qreal subShift = std::max(em * 0.18, box.descent + small.em() * 0.1);
        // Keeps the top of a tall subscript from rising above 0.8 of the x-height.
        subShift = std::max(subShift, sub.ascent - style.metrics().xHeight() * 0.8);
        if (hasSub && hasSup) {
            // The clear height between the superscript's bottom and the subscript's top. With
            // shifts of 10 and 4, a superscript descent of 1 and a subscript ascent of 12 it is 9
            // - 8 = 1; at an em of 20 it must be 3, so the subscript moves down by 2 and the
            // superscript stays.
            const qreal between = (supShift - sup.descent) - (sub.ascent - subShift);
            if (between < em * 0.15)
                subShift += em * 0.15 - between;
        }
        // Both scripts start at the same x, one above the other, so the wider of them decides the
        // width.
        const qreal at = box.width;
        if (hasSup)
            box.take(sup, QPointF(at, -supShift));
        if (hasSub)
            box.take(sub, QPointF(at, subShift));
        box.width = at + std::max(sup.width, sub.width) + em * 0.04;
        if (hasSup)
            box.ascent = std::max(box.ascent, supShift + sup.ascent);
        if (hasSub)
            box.descent = std::max(box.descent, subShift + sub.descent);
        return box;
    }

    // Delimiters as tall as the content, drawn, centred on the axis.
    Box fenced(const Node& fenced, const Style& style) {
        const Box content = node(fenced.children[0], style);
        return withDelimiters(content, fenced.text, fenced.close, style);
    }

    static Box withDelimiters(const Box& content, const std::string& open, const std::string& close,
                              const Style& style) {
        const qreal em = style.em();
        const qreal axis = style.axis();
        // The farther reach from the axis is used both ways, so the delimiter is symmetric about
        // the axis and still covers the content. With an ascent of 20, a descent of 4, an axis of
        // 5 and an em of 20 the reaches are 15 and 9; half is 15 + 1.6 = 16.6, spanning -21.6 to
        // 11.6.
        const qreal half =
            std::max({content.ascent - axis, content.descent + axis, em * 0.6}) + em * 0.08;
        const qreal top = -axis - half;
        const qreal bottom = -axis + half;
        const qreal width = em * 0.32 + half * 0.08;
        const qreal pen = style.rule() * 1.3;
        Box box;
        auto addDelimiter = [&](const std::string& delimiter) {
            // "." stands for no delimiter on that side and takes no width either.
            if (delimiter == "." || delimiter.empty())
                return;
            Box drawn = spaceBox(width);
            drawn.strokes.push_back({delimiterPath(delimiter, top, bottom, width), pen, {}});
            drawn.ascent = -top;
            drawn.descent = bottom;
            append(box, drawn);
        };
        addDelimiter(open);
        append(box, spaceBox(em * 0.05));
        append(box, content);
        append(box, spaceBox(em * 0.05));
        addDelimiter(close);
        return box;
    }

    // The line-like marks are added to a copy of the base, so its glyphs, baseline and descent are
    // kept and only the ascent grows.
    Box accent(const Node& accent, const Style& style) {
        const Box base = node(accent.children[0], style);
        const qreal em = style.em();
        const qreal rule = style.rule();
        const qreal gap = em * 0.1;
        const qreal line = -(base.ascent + gap + rule / 2);
        Box box = base;
        const qreal left = em * 0.05;
        // At least 0.3 em long, so that the mark over a narrow letter such as "i" can still be
        // recognised.
        const qreal right = std::max(base.width - em * 0.02, left + em * 0.3);
        if (accent.text == "overline") {
            box.strokes.push_back({polyline({{left, line}, {right, line}}), rule, {}});
            box.ascent = -line + rule / 2;
        } else if (accent.text == "vector") {
            const qreal head = em * 0.18;
            QPainterPath arrow = polyline({{left, line}, {right, line}});
            arrow.addPath(polyline({{right - head, line - head * 0.6},
                                    {right, line},
                                    {right - head, line + head * 0.6}}));
            box.strokes.push_back({arrow, rule, {}});
            box.ascent = -line + head * 0.6 + rule;
        } else if (accent.text == "arc") {
            const qreal rise = em * 0.18;
            QPainterPath arc;
            arc.moveTo(left, line);
            // A quadratic curve rises half as high as its control point, so a control at twice the
            // rise peaks at exactly `rise`, the amount counted in the ascent.
            arc.quadTo((left + right) / 2, line - 2 * rise, right, line);
            box.strokes.push_back({arc, rule, {}});
            box.ascent = -line + rise + rule;
        } else if (accent.text == "hat") {
            const qreal rise = em * 0.2;
            const qreal middle = (left + right) / 2;
            box.strokes.push_back({polyline({{middle - em * 0.25, line},
                                             {middle, line - rise},
                                             {middle + em * 0.25, line}}),
                                   rule,
                                   {}});
            box.ascent = -line + rise + rule;
        } else { // a mark over the base
            const Box mark = node(accent.children[1], style.script());
            const qreal width = std::max(base.width, mark.width);
            // Built anew, because a mark wider than the base moves the base sideways to keep both
            // centred.
            box = Box{};
            box.take(base, QPointF((width - base.width) / 2, 0));
            const qreal markBaseline = -(base.ascent + gap + mark.descent);
            box.take(mark, QPointF((width - mark.width) / 2, markBaseline));
            box.width = width;
            box.ascent = -markBaseline + mark.ascent;
            box.descent = base.descent;
        }
        // When the mark was lengthened past a narrow base, the box widens with it, so the next
        // sign does not run under the mark.
        box.width = std::max(box.width, right + em * 0.05);
        return box;
    }

    // Works in two passes: the first lays out the cells and finds the column widths, the second
    // places them, since a cell cannot be aligned before the widest one in its column is known.
    Box table(const Node& table, const Style& style) {
        const Style cellStyle = style.display() ? style : style.smaller(1.0);
        std::vector<std::vector<Box>> cells;
        std::vector<qreal> columnWidths;
        for (const Node& line : table.children) {
            cells.emplace_back();
            for (const Node& cell : line.children) {
                cells.back().push_back(node(cell, cellStyle));
                // Rows may differ in length: the list of widths grows when a row reaches a new
                // column, so rows of 2 and 3 cells give three columns.
                if (columnWidths.size() < cells.back().size())
                    columnWidths.push_back(0);
                columnWidths[cells.back().size() - 1] =
                    std::max(columnWidths[cells.back().size() - 1], cells.back().back().width);
            }
        }
        const qreal em = style.em();
        const bool cases = table.text == "cases";
        const qreal columnGap = cases ? em * 1.0 : em * 0.8;
        const qreal rowGap = em * 0.25;
        Box grid;
        qreal y = 0;
        for (const std::vector<Box>& line : cells) {
            // Here y is the top of the line, and the tallest cell decides how far below it the
            // shared baseline lies. A line of empty or missing cells keeps the x-height.
            qreal ascent = style.metrics().xHeight();
            qreal descent = 0;
            for (const Box& cell : line) {
                ascent = std::max(ascent, cell.ascent);
                descent = std::max(descent, cell.descent);
            }
            const qreal baseline = y + ascent;
            qreal x = 0;
            for (std::size_t column = 0; column < line.size(); ++column) {
                // Cells are centred in their column, except in "cases", where they start at its
                // left edge.
                const qreal spare = columnWidths[column] - line[column].width;
                grid.take(line[column], QPointF(x + (cases ? 0 : spare / 2), baseline));
                x += columnWidths[column] + columnGap;
            }
            y = baseline + descent + rowGap;
        }
        // Starting one gap below zero cancels the gap added after the last column: widths of 10
        // and 20 with a gap of 16 give 46. Without columns the result is negative and is raised to
        // 0.
        qreal width = -columnGap;
        for (const qreal column : columnWidths)
            width += column + columnGap;
        grid.width = std::max(width, qreal(0));
        // Removes the gap that the loop added below the last line; a table without lines comes out
        // as 0.
        const qreal height = std::max(y - rowGap, qreal(0));
        // The whole table centred on the axis.
        Box centred;
        // The grid's top is at y = 0. With a height of 40 and an axis of 5 it moves to -25 and its
        // bottom to 15, which are the ascent and descent set below.
        centred.take(grid, QPointF(0, -style.axis() - height / 2));
        centred.width = grid.width;
        centred.ascent = style.axis() + height / 2;
        centred.descent = height / 2 - style.axis();
        if (cases)
            return withDelimiters(centred, "{", ".", style);
        if (table.text == "pmatrix")
            return withDelimiters(centred, "(", ")", style);
        if (table.text == "bmatrix")
            return withDelimiters(centred, "[", "]", style);
        if (table.text == "vmatrix")
            return withDelimiters(centred, "|", "|", style);
        // Other environments are returned bare, without delimiters.
        return centred;
    }
};

} // namespace

// Copies the parts of the other box, moved by the offset. Offsets add up through the nesting, so a
// finished box is one flat list. Width, ascent and descent are left untouched for the caller to
// set.
void Box::take(const Box& other, QPointF offset) {
    for (Run run : other.runs) {
        run.at += offset;
        runs.push_back(std::move(run));
    }
    for (Stroke stroke : other.strokes) {
        stroke.path.translate(offset);
        strokes.push_back(std::move(stroke));
    }
}

Box layOut(const Node& formula, const QFont& font, const QPaintDevice* device, bool display) {
    return Layouter().node(formula, Style(font, device, 1, display));
}

// Gives the raw source the same form as a laid-out formula, so draw() handles both. The text and
// its underline carry their own colour, which overrides the painter's.
Box layOutAsTyped(const QString& source, const QFont& font, const QPaintDevice* device) {
    Box box = textBox(source, font, device, unparsedColor);
    const QFontMetricsF metrics(font, device);
    const qreal y = metrics.underlinePos() + metrics.lineWidth();
    Stroke underline{polyline({{0, y}, {box.width, y}}), metrics.lineWidth(), unparsedColor};
    box.strokes.push_back(std::move(underline));
    // The descent of the ink alone may end above the underline, for example under "x", and would
    // leave it outside the box.
    box.descent = std::max(box.descent, y + metrics.lineWidth());
    return box;
}

// `baselineStart` is the left end of the formula's baseline, not the corner of its box. The
// painter gets its state back at the end.
void draw(QPainter& painter, const Box& box, QPointF baselineStart) {
    painter.save();
    painter.translate(baselineStart);
    // Read before the loops, because they change the pen and later parts without a colour would
    // inherit it from earlier ones.
    const QColor own = painter.pen().color();
    for (const Run& run : box.runs) {
        painter.setPen(run.color.isValid() ? run.color : own);
        for (const QGlyphRun& glyphs : run.glyphs)
            painter.drawGlyphRun(run.at, glyphs);
    }
    // With a brush set on the painter, drawPath would also fill the open shapes, such as the root
    // sign and the brackets.
    painter.setBrush(Qt::NoBrush);
    for (const Stroke& stroke : box.strokes) {
        QPen pen(stroke.color.isValid() ? stroke.color : own, stroke.width);
        // Flat caps end a line exactly at its coordinates, so a fraction bar does not stick out of
        // the width computed for it.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawPath(stroke.path);
    }
    painter.restore();
}

} // namespace kordemon::formula
