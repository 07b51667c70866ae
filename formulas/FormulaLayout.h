#pragma once

#include "formulas/Formula.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <vector>

class QPainter;
class QPaintDevice;

// A formula laid out as text runs and strokes, measured in a font on a paint device, so that the
// screen, the PDF and the printer draw the same picture through QPainter.
namespace kordemon::formula {

// Text at a point on its baseline.
struct Run {
    QPointF at;
    QString text;
    QFont font;
    QColor color;            // invalid: the painter's own
    QList<QGlyphRun> glyphs; // the text shaped once, from its baseline's start
};

// A line or curve drawn with a pen this wide.
struct Stroke {
    QPainterPath path;
    qreal width = 1;
    QColor color; // invalid: the painter's own
};

// Coordinates from the start of the formula's baseline, y growing downwards.
struct Box {
    qreal width = 0;
    qreal ascent = 0;  // above the baseline
    qreal descent = 0; // below it
    std::vector<Run> runs;
    std::vector<Stroke> strokes;

    // Adds what the other box draws, moved by the offset.
    void take(const Box& other, QPointF offset);
};

// Lays out a parsed formula in the font as measured on the device (none: the screen). A display
// formula sets its fractions full size; one in the line sets them smaller.
Box layOut(const Node& formula, const QFont& font, const QPaintDevice* device, bool display);

// A formula's source that could not be parsed, as typed between its dollars, in a colour and
// underlined so that the teacher sees it needs mending.
Box layOutAsTyped(const QString& source, const QFont& font, const QPaintDevice* device);

// Draws the box with its baseline starting at the point.
void draw(QPainter& painter, const Box& box, QPointF baselineStart);

} // namespace kordemon::formula
